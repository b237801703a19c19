// TempDir: a fresh folder for real-disk tests (under /tmp, or the user's temporary folder on
// Windows), removed with everything in it at the end. Paths are UTF-8 in the native style.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "common/file_system_detail.h"

namespace dedup::testing {

/// The library's path for an absolute UTF-8 path, in the extended-length form on Windows: no length
/// limit, and every name taken literally (a test may leave "aux.txt" or "a.txt." behind, which in
/// a plain path would be a device or another file).
inline std::filesystem::path literal_path(const std::string& path) {
#ifdef _WIN32
  return detail::fs_path("\\\\?\\" + path);
#else
  return detail::fs_path(path);
#endif
}

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      const std::filesystem::path candidate =
          base / ("dedup_test_" + std::to_string(_getpid()) + "_" + std::to_string(++counter));
      if (std::filesystem::create_directory(candidate)) {
        path_ = detail::from_fs_path(candidate);
        break;
      }
    }
#else
    std::string pattern = "/tmp/dedup_test_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(literal_path(path_), ec);
  }

  const std::string& path() const { return path_; }

  /// The full path of `relpath` inside the folder; "/" in `relpath` becomes the native separator.
  std::string at(std::string_view relpath) const {
#ifdef _WIN32
    std::string rel(relpath);
    for (char& c : rel)
      if (c == '/') c = '\\';
    return path_ + "\\" + rel;
#else
    return path_ + "/" + std::string(relpath);
#endif
  }

  /// Writes `bytes` to `relpath`, creating missing parent folders; returns the full path.
  std::string write(std::string_view relpath, std::string_view bytes) const {
    const std::string full = at(relpath);
    const std::filesystem::path p = literal_path(full);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + full);
    return full;
  }

  /// The bytes of `relpath`.
  std::string read(std::string_view relpath) const {
    std::ifstream in(literal_path(at(relpath)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace dedup::testing
