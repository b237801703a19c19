// The two PDF readers behind extract_text_pdf, reachable on their own for tests and fuzzing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doctext/text_sink.h"

namespace dedup::doctext {

/// Where a PDF comes from: a file path, or bytes held in memory when `path` is null.
struct PdfInput {
  const std::string* path = nullptr;
  std::string_view bytes;
};

/// Poppler over the whole document: the characters each page draws, put together into paragraphs
/// and table rows (see PdfTextAssembler), into `sink` as the text is settled (empty text when
/// there is none). False when Poppler cannot open or parse it, or it needs a password; the sink
/// then holds a part to disregard. Thread: any; documents are independent.
bool pdf_text_poppler(const PdfInput& input, TextSink& sink) noexcept;
std::optional<std::string> pdf_text_poppler(const PdfInput& input) noexcept;

/// Whether Poppler's shared tables are held for the whole program, so that they are built once
/// rather than for each document (pdf_text_poppler sets this up on first use). Thread: any.
bool poppler_tables_held() noexcept;

/// Whether this build reads PDFs page by page with MuPDF; the Windows build does not.
bool has_page_wise_reader() noexcept;

/// MuPDF page by page, on a context of its own, into `sink`: a page that fails counts as empty
/// text; pages are joined by line feeds. False when MuPDF cannot open it, it needs a password or
/// not one page can be read, and always in a build without MuPDF. Thread: any.
bool pdf_text_mupdf(const PdfInput& input, TextSink& sink) noexcept;
std::optional<std::string> pdf_text_mupdf(const PdfInput& input) noexcept;

/// Poppler's text, else MuPDF's only when Poppler answered none (the sink restarted first).
bool pdf_text(const PdfInput& input, TextSink& sink) noexcept;
std::optional<std::string> pdf_text(const PdfInput& input) noexcept;

}  // namespace dedup::doctext
