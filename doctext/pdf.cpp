// PDF extraction: Poppler's text whenever Poppler can read the document, MuPDF page by page only
// when it cannot; none for a document that draws more than the caps allow.
#include "common/file_system.h"
#include "doctext/extract.h"
#include "doctext/file_bytes.h"
#include "doctext/pdf_backends.h"

namespace dedup::doctext {
namespace {

/// PDFs up to this size are read in whole and parsed in memory; larger ones are given to Poppler by
/// path, or mapped where the file system maps files (Windows, where Poppler would open the path
/// through the ANSI code page). Poppler reads a file through a
/// buffer of 256 bytes, one system call each; parsed from memory, the benchmark corpus's PDFs took
/// a quarter less time, with the same texts. Each extracting thread holds at most this much
/// besides the text.
constexpr std::uint64_t kReadWholeLimit = 8 << 20;

}  // namespace

bool pdf_text(const PdfInput& input, TextSink& sink, const PdfTextCaps& caps) noexcept {
  // Poppler's answer stands even when it is empty: a PDF without a text layer is no reason to ask
  // the second reader. Nor is a PDF over the caps: the second reader would find the same
  // characters, and every path that reads a PDF must give it the same answer, none.
  const PdfRead primary = pdf_text_poppler(input, sink, caps);
  if (primary != PdfRead::unreadable) return primary == PdfRead::text;
  try {
    sink.restart();
  } catch (const std::exception&) {
    return false;
  }
  return pdf_text_mupdf(input, sink, caps) == PdfRead::text;
}

std::optional<std::string> pdf_text(const PdfInput& input, const PdfTextCaps& caps) noexcept {
  try {
    StringSink sink;
    if (!pdf_text(input, sink, caps)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool stream_text_pdf(const std::string& path, TextSink& sink) noexcept {
  try {
    // Only a regular file is handed to the readers, which open the path themselves.
    const std::optional<OpenedRegularFile> opened = real_file_system().open_regular(path);
    if (!opened) return false;
    if (opened->size_hint <= kReadWholeLimit) {
      if (const auto bytes = read_all_bytes(*opened->in, opened->size_hint, kReadWholeLimit)) {
        return pdf_text(PdfInput{nullptr, *bytes}, sink);
      }
    }
    // Poppler opens a path through the ANSI code page on Windows: a larger file is parsed from the
    // file system's view of it there.
    if (const auto mapped = real_file_system().map_read(path)) {
      return pdf_text(PdfInput{nullptr, mapped->bytes()}, sink);
    }
    return pdf_text(PdfInput{&path, {}}, sink);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> extract_text_pdf(const std::string& path) noexcept {
  try {
    StringSink sink;
    if (!stream_text_pdf(path, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
