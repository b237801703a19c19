// Plain-text extraction: read the whole file once, then decode it in memory.
#include "doctext/txt.h"

#include "doctext/decode.h"
#include "doctext/extract.h"

namespace dedup::doctext {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

std::string read_whole_file(const std::string& path, FileSystem& fs) {
  std::string bytes;
  try {
    bytes.reserve(static_cast<std::size_t>(fs.file_size(path)) + 1);
  } catch (const std::exception&) {
    // The size is only a hint; reading decides.
  }
  auto in = fs.open_read(path);
  for (;;) {
    const std::size_t old = bytes.size();
    // Read into the reserved room; one more byte than the size shows the end without growing.
    std::size_t want = bytes.capacity() - old;
    if (want == 0) want = kReadBlock;
    bytes.resize(old + want);
    const std::size_t got = in->read(bytes.data() + old, want);
    bytes.resize(old + got);
    if (got == 0) break;
  }
  return bytes;
}

}  // namespace

std::optional<std::string> extract_text_txt(const std::string& path, FileSystem& fs) noexcept {
  try {
    if (fs.kind(path) != FileKind::file) return std::nullopt;
    return decode_text_bytes(read_whole_file(path, fs)).text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> extract_text_txt(const std::string& path) noexcept {
  return extract_text_txt(path, real_file_system());
}

}  // namespace dedup::doctext
