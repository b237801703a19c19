// Plain-text extraction over a given file system (the seam tests use to inject read failures).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/file_system.h"
#include "doctext/text_sink.h"

namespace dedup::doctext {

/// Plain-text files up to this size are read whole and decoded in memory; larger ones are read
/// and decoded block by block, once for each encoding tried.
inline constexpr std::uint64_t kTxtInMemoryLimit = std::uint64_t{8} << 20;

/// The text of extract_text_txt, handed to `sink` as it is decoded, reading through `fs`. When a
/// later block shows the file is not in the encoding being tried, the sink is restarted and the
/// file read again in the next. False when it is no regular file or a read fails. Thread: as `fs`.
bool stream_text_txt(const std::string& path, FileSystem& fs, TextSink& sink) noexcept;

/// extract_text_txt reading through `fs`. Thread: as `fs`.
std::optional<std::string> extract_text_txt(const std::string& path, FileSystem& fs) noexcept;

}  // namespace dedup::doctext
