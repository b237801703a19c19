// Plain-text extraction: read the whole file once, then decode it in memory.
#include "doctext/txt.h"

#include "doctext/decode.h"
#include "doctext/extract.h"
#include "doctext/file_bytes.h"

namespace dedup::doctext {

std::optional<std::string> extract_text_txt(const std::string& path, FileSystem& fs) noexcept {
  try {
    if (fs.kind(path) != FileKind::file) return std::nullopt;
    return decode_text_bytes(*read_file_bytes(path, fs)).text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> extract_text_txt(const std::string& path) noexcept {
  return extract_text_txt(path, real_file_system());
}

}  // namespace dedup::doctext
