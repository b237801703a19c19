// Which of several files of one size hold the same bytes, found by reading them side by side a
// block at a time. A file is read only while another still matches it, so files that part early
// are not read to their end, and no digest is computed: equal bytes are what a byte digest stands
// for, and comparing them costs a fraction of digesting them.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "common/file_system.h"

namespace dedup::engine {

/// Bytes read from each file at a time.
inline constexpr std::size_t kSameBytesBlock = std::size_t{256} << 10;

/// For each path, the index of the first path with the same bytes (its own when none comes
/// before it), or what opening or reading it threw; a file that failed is in no class. A file
/// that differs from all others is not read further, so a read fault after that point is not
/// seen here. Thread: any, given a FileSystem that is.
std::vector<std::variant<std::size_t, std::exception_ptr>> same_bytes_classes(
    const std::vector<std::string>& paths, FileSystem& fs, std::size_t block = kSameBytesBlock);

}  // namespace dedup::engine
