// The extractor chosen by the path's lower-cased extension.
#include "doctext/extract.h"

#include "common/path_forms.h"
#include "doctext/decode.h"
#include "doctext/docx.h"
#include "doctext/pdf_backends.h"
#include "doctext/txt.h"

namespace dedup::doctext {

// Accepts the same three extensions that stream_text and stream_text_of_bytes branch on; one added
// here alone would be accepted and then answered with false there.
bool has_text_extension(const std::string& path) {
  const std::string ext = lower_ext(path);
  return ext == ".txt" || ext == ".docx" || ext == ".pdf";
}

// The reader writes straight into the caller's sink, so after false the sink may already hold part
// of the text, which must be disregarded.
bool stream_text(const std::string& path, TextSink& sink) noexcept {
  try {
    const std::string ext = lower_ext(path);
    if (ext == ".txt") return stream_text_txt(path, real_file_system(), sink);
    if (ext == ".docx") return stream_text_docx(path, sink);
    if (ext == ".pdf") return stream_text_pdf(path, sink);
    return false;
  } catch (const std::exception&) {
    // An exception leaving a noexcept function ends the program, so a std::bad_alloc, for example,
    // becomes an ordinary failure here.
    return false;
  }
}

// Only the extension of `path` is used and the file is not opened: "a.docx" has `bytes` read as a
// zip archive.
bool stream_text_of_bytes(const std::string& path, std::string_view bytes,
                          TextSink& sink) noexcept {
  try {
    const std::string ext = lower_ext(path);
    if (ext == ".txt") {
      sink.append(decode_text_bytes(std::string(bytes)).text);
      return true;
    }
    if (ext == ".docx") return docx_text_from_zip_bytes(bytes, sink);
    if (ext == ".pdf") return pdf_text(PdfInput{nullptr, bytes}, sink);
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// The sink is local, so a failed read's partial text is discarded with it. A readable DOCX without
// text gives an empty string, not none.
std::optional<std::string> extract_text(const std::string& path) noexcept {
  try {
    StringSink sink;
    if (!stream_text(path, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> extract_text_of_bytes(const std::string& path,
                                                 std::string_view bytes) noexcept {
  try {
    StringSink sink;
    if (!stream_text_of_bytes(path, bytes, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
