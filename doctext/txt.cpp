// Plain-text extraction: a file that fits is read once and decoded in memory; a larger one is
// decoded block by block, so that its text never stands in memory whole.
#include "doctext/txt.h"

#include <memory>

#include "doctext/decode.h"
#include "doctext/extract.h"
#include "doctext/file_bytes.h"

namespace dedup::doctext {
namespace {

constexpr std::size_t kTxtBlock = std::size_t{1} << 20;

/// One reading of the whole file in `encoding`, into `sink`. False when the bytes are not in that
/// encoding (Latin-1 reads any). Throws: FileError when reading fails.
bool stream_in(TextEncoding encoding, const std::string& path, FileSystem& fs, TextSink& sink) {
  const auto in = fs.open_read(path);
  const std::unique_ptr<char[]> block(new char[kTxtBlock]);
  Utf8Validator utf8;
  GbkStreamDecoder gbk;
  LineEndTranslator line_ends;
  std::string decoded;
  std::string text;
  for (;;) {
    const std::size_t got = in->read(block.get(), kTxtBlock);
    if (got == 0) break;
    const std::string_view bytes(block.get(), got);
    decoded.clear();
    switch (encoding) {
      case TextEncoding::utf8:
        if (!utf8.feed(bytes)) return false;
        decoded.assign(bytes);  // a character cut off at the block's end goes on in the next
        break;
      case TextEncoding::gbk:
        if (!gbk.decode(bytes, decoded)) return false;
        break;
      case TextEncoding::latin1:
        decoded = decode_latin1(bytes);
        break;
    }
    text.clear();
    line_ends.translate(decoded, text);
    sink.append(text);
  }
  if (encoding == TextEncoding::utf8) return utf8.finish();
  if (encoding == TextEncoding::gbk) return gbk.finish();
  return true;
}

}  // namespace

bool stream_text_txt(const std::string& path, FileSystem& fs, TextSink& sink) noexcept {
  try {
    const std::optional<OpenedRegularFile> opened = fs.open_regular(path);
    if (!opened) return false;
    if (opened->size_hint <= kTxtInMemoryLimit) {
      // Most files: one read, one decoding.
      if (auto bytes = read_all_bytes(*opened->in, opened->size_hint, kTxtInMemoryLimit)) {
        sink.append(decode_text_bytes(std::move(*bytes)).text);
        return true;
      }
    }
    for (const TextEncoding encoding : {TextEncoding::utf8, TextEncoding::gbk}) {
      if (stream_in(encoding, path, fs, sink)) return true;
      sink.restart();
    }
    return stream_in(TextEncoding::latin1, path, fs, sink);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> extract_text_txt(const std::string& path, FileSystem& fs) noexcept {
  try {
    StringSink sink;
    if (!stream_text_txt(path, fs, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> extract_text_txt(const std::string& path) noexcept {
  return extract_text_txt(path, real_file_system());
}

}  // namespace dedup::doctext
