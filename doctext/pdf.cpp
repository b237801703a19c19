// PDF extraction: Poppler's text whenever Poppler can read the document, MuPDF page by page only
// when it cannot.
#include "common/file_system.h"
#include "doctext/extract.h"
#include "doctext/pdf_backends.h"

namespace dedup::doctext {

std::optional<std::string> pdf_text(const PdfInput& input) noexcept {
  // Poppler's answer stands even when it is empty: a PDF without a text layer is no reason to ask
  // the second reader.
  if (auto text = pdf_text_poppler(input)) return text;
  return pdf_text_mupdf(input);
}

std::optional<std::string> extract_text_pdf(const std::string& path) noexcept {
  try {
    if (real_file_system().kind(path) != FileKind::file) return std::nullopt;
    return pdf_text(PdfInput{&path, {}});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
