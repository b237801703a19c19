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

/// The primary extractor: the characters MuPDF finds drawn on each page of the whole document, put
/// together into paragraphs and table rows (see PdfTextAssembler), into `sink` as it is settled.
/// False when MuPDF cannot open it, it needs a password, or not one of its pages can be read (a
/// failing page among readable ones counts as empty); the sink then holds a part to disregard.
/// Thread: any; documents are independent.
bool pdf_text_mupdf(const PdfInput& input, TextSink& sink) noexcept;
std::optional<std::string> pdf_text_mupdf(const PdfInput& input) noexcept;

/// The page-wise fallback: Poppler's text of each page in page order, joined by line feeds (empty
/// text when there is none). False when Poppler cannot open or parse it, or it needs a password.
/// Thread: any; documents are independent.
bool pdf_text_poppler(const PdfInput& input, TextSink& sink) noexcept;
std::optional<std::string> pdf_text_poppler(const PdfInput& input) noexcept;

/// Whether Poppler's shared tables are held for the whole program, so that they are built once
/// rather than for each document (pdf_text_poppler sets this up on first use). Thread: any.
bool poppler_tables_held() noexcept;

/// Whether this build reads PDFs with MuPDF; the Windows build does not, and there Poppler's page
/// text is the only reader.
bool has_page_wise_reader() noexcept;

/// MuPDF's text, else Poppler's only when MuPDF cannot read the file (always, in a build without
/// MuPDF); the sink is restarted before the fallback. False when neither can.
bool pdf_text(const PdfInput& input, TextSink& sink) noexcept;
std::optional<std::string> pdf_text(const PdfInput& input) noexcept;

}  // namespace dedup::doctext
