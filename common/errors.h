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

/// Faults the system has no code of its own for, found by the tool's checks before it acts on a
/// file. Their descriptions are the tool's own, in the window's language.
enum class FileFault {
  not_regular = 1,  ///< a pipe, device or folder where a file was expected
  changed,          ///< written to, truncated or replaced since the run compared it
  dangling_link,    ///< a symbolic link whose target is gone
  in_use,           ///< held open by another program when it was to be removed, or copied
                    ///< while being written
  keeper_changed,   ///< a duplicate's keeper changed, so the duplicate holds the last copy
  keeper_is_duplicate,  ///< a keeper not placed is the duplicate's own file under another name
};
const std::error_category& file_fault_category() noexcept;
std::error_code make_error_code(FileFault fault) noexcept;

/// A path form that does not exist, such as the relative path between two drives.
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dedup

template <>
struct std::is_error_code_enum<dedup::FileFault> : std::true_type {};
