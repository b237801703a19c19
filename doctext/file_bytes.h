// Reading a document's whole content into memory, for the extractors that parse it there.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/file_system.h"

namespace dedup::doctext {

inline constexpr std::uint64_t kNoByteLimit = std::numeric_limits<std::uint64_t>::max();

/// The whole content of the file, read in as few reads as its size allows; none when it holds more
/// than `limit` bytes (no more than limit + 1 bytes are read then). Throws: FileError.
std::optional<std::string> read_file_bytes(const std::string& path, FileSystem& fs,
                                           std::uint64_t limit = kNoByteLimit);

/// The rest of an open file, as read_file_bytes reads it; `size_hint` (the file's size as last
/// seen) only sets the first read's length. Throws: FileError.
std::optional<std::string> read_all_bytes(InputFile& in, std::uint64_t size_hint,
                                          std::uint64_t limit = kNoByteLimit);

}  // namespace dedup::doctext
