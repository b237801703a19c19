// FileError and PathError: the text a failure shows in a log line.
#include "common/errors.h"

#include <utility>

namespace dedup {

FileError::FileError(std::string op, std::string path, std::error_code ec)
    : std::runtime_error(op + ": " + ec.message() + ": '" + path + "'"),
      op_(std::move(op)),
      path_(std::move(path)),
      code_(ec) {}

}  // namespace dedup
