// Pieces shared by the portable file-system code and each platform's RealFileSystem: the staged
// file that waits under a temporary name, and the one conversion to std::filesystem's path type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/file_system.h"

namespace dedup::detail {

/// The one conversion from our UTF-8 text to the library's path type; going through u8string
/// keeps any narrow code page out of it.
inline std::filesystem::path fs_path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

/// And back.
inline std::string from_fs_path(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

/// The start of a private name beside `path` for the file's temporary twin or for the file set
/// aside on its way out: ".{name}.{process id}-", the name cut to fit a name's usual 255 bytes. A
/// counter and a suffix complete it.
std::string hidden_name_head(const std::string& path);

// A staged file kept under a temporary name beside its destination until it is renamed into place.
class TemporaryNameFile : public StagedFile {
 public:
  /// Creates ".{name}.{pid}-{n}.part" beside `dst`. Throws: FileError.
  TemporaryNameFile(FileSystem& fs, std::string dst);
  TemporaryNameFile(const TemporaryNameFile&) = delete;
  TemporaryNameFile& operator=(const TemporaryNameFile&) = delete;
  ~TemporaryNameFile() override;

  void write(const char* data, std::size_t n) override;
  /// Sets the open temporary file's time; a failure names `dst`, the file the copy is for.
  void set_modified(std::int64_t modified_ns) override;
  void close() override;
  void publish() override;
  /// The open temporary file, or nullptr once it is closed for publishing.
  OutputFile* temporary() const { return out_.get(); }

 private:
  FileSystem& fs_;
  std::string dst_;
  std::string tmp_;
  std::unique_ptr<OutputFile> out_;
  bool published_ = false;
};

}  // namespace dedup::detail
