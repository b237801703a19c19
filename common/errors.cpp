// FileError and PathError: the text a failure shows in a log line.
#include "common/errors.h"

#include <utility>

namespace dedup {

// The base is built before the members, so the message copies op and path while they are still
// whole; only then are they moved from.
FileError::FileError(std::string op, std::string path, std::error_code ec)
    : std::runtime_error(op + ": " + ec.message() + ": '" + path + "'"),
      op_(std::move(op)),
      path_(std::move(path)),
      code_(ec) {}

namespace {

class FileFaultCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file fault"; }
  std::string message(int value) const override {
    switch (static_cast<FileFault>(value)) {
      case FileFault::not_regular:
        return "不是普通文件（如管道、设备或文件夹）";
      case FileFault::changed:
        return "文件在处理期间被改动或替换";
      case FileFault::dangling_link:
        return "链接指向的文件已不存在";
      case FileFault::in_use:
        return "文件正被其他程序使用";
      case FileFault::keeper_changed:
        return "保留的文件在处理期间被改动，这个重复文件已是该内容仅存的一份，未删除";
      case FileFault::keeper_is_duplicate:
        return "保留的文件未能放到输出目录，且与这个重复文件是同一个文件（经链接到达），未删除";
    }
    // Reached only by a value outside the enum, such as 0, which error_code treats as no error.
    return "unknown file fault";
  }
};

}  // namespace

const std::error_category& file_fault_category() noexcept {
  // Categories compare by address, so every code must share this one instance for equal faults to
  // compare equal.
  static const FileFaultCategory category;
  return category;
}

// Found by argument-dependent lookup when a FileFault converts implicitly to std::error_code,
// which the header's is_error_code_enum specialization permits.
std::error_code make_error_code(FileFault fault) noexcept {
  return {static_cast<int>(fault), file_fault_category()};
}

}  // namespace dedup
