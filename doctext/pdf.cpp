// PDF extraction: Poppler's text whenever Poppler can read the document, MuPDF page by page only
// when it cannot.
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

std::optional<std::string> pdf_text(const PdfInput& input) noexcept {
  // Poppler's answer stands even when it is empty: a PDF without a text layer is no reason to ask
  // the second reader.
  if (auto text = pdf_text_poppler(input)) return text;
  return pdf_text_mupdf(input);
}

std::optional<std::string> extract_text_pdf(const std::string& path) noexcept {
  try {
    FileSystem& fs = real_file_system();
    if (fs.kind(path) != FileKind::file) return std::nullopt;
    if (const auto bytes = read_file_bytes(path, fs, kReadWholeLimit)) {
      return pdf_text(PdfInput{nullptr, *bytes});
    }
    if (const auto mapped = fs.map_read(path)) return pdf_text(PdfInput{nullptr, mapped->bytes()});
    return pdf_text(PdfInput{&path, {}});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
