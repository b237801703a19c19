// Plain-text extraction over a given file system (the seam tests use to inject read failures).
#pragma once

#include <optional>
#include <string>

#include "common/file_system.h"

namespace dedup::doctext {

/// extract_text_txt reading through `fs`: the file is read once, then decoded in memory.
/// None when it is not a file or a read fails. Thread: as `fs`.
std::optional<std::string> extract_text_txt(const std::string& path, FileSystem& fs) noexcept;

}  // namespace dedup::doctext
