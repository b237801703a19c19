// The page-wise PDF reader of a build without MuPDF (Windows): it reads no document, so a PDF that
// Poppler cannot parse has no text there.
#include "doctext/pdf_backends.h"

namespace dedup::doctext {

bool has_page_wise_reader() noexcept { return false; }

PdfRead pdf_text_mupdf(const PdfInput& /*input*/, TextSink& /*sink*/,
                       const PdfTextCaps& /*caps*/) noexcept {
  return PdfRead::unreadable;
}

std::optional<std::string> pdf_text_mupdf(const PdfInput& /*input*/,
                                          const PdfTextCaps& /*caps*/) noexcept {
  return std::nullopt;
}

}  // namespace dedup::doctext
