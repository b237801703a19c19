// Shared exception types: FileError for file-system faults, PathError for impossible path forms.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace dedup {

/// A file-system operation failed on one path. what() is the text that log lines show as {e}:
/// the operation, the system's own description of the failure and the path, e.g.
/// "open for reading: No such file or directory: '/data/a.txt'".
class FileError : public std::runtime_error {
 public:
  FileError(std::string op, std::string path, std::error_code ec);
  const std::string& op() const noexcept { return op_; }
  const std::string& path() const noexcept { return path_; }
  std::error_code code() const noexcept { return code_; }

 private:
  std::string op_;
  std::string path_;
  std::error_code code_;
};

/// A path form that does not exist, such as the relative path between two drives.
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dedup
