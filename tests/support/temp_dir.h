// TempDir: a fresh folder under /tmp for real-disk tests, removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace dedup::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/dedup_test_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }

  /// The full path of `relpath` inside the folder.
  std::string at(std::string_view relpath) const { return path_ + "/" + std::string(relpath); }

  /// Writes `bytes` to `relpath`, creating missing parent folders; returns the full path.
  std::string write(std::string_view relpath, std::string_view bytes) const {
    const std::string full = at(relpath);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + full);
    return full;
  }

  /// The bytes of `relpath`.
  std::string read(std::string_view relpath) const {
    std::ifstream in(at(relpath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace dedup::testing
