// The two PDF readers behind extract_text_pdf, reachable on their own for tests and fuzzing.
#pragma once

#include <cstddef>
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

/// How much a PDF may draw before it counts as having no usable text, from either reader: characters
/// (glyphs drawn, spaces included) on one page and in all, and drawing operators on one page and
/// in all (those of the page's content streams, counted before the page is interpreted; Poppler
/// also counts those of its forms as it interprets them). A page of a book holds about 2,000
/// characters and the densest pages (dictionaries, small-print tables) about 20,000; a 1,000-page
/// book holds a few million characters and a few million operators. The caps are passed only
/// where a content stream repeats what no one can read, such as a deflated stream of a billion
/// characters or operators; beyond them nothing is read further, so that memory stays at one
/// capped page of characters and time at what the caps allow (under a microsecond a character or
/// an operator).
struct PdfTextCaps {
  std::size_t page_glyphs;
  std::size_t document_glyphs;
  std::size_t page_operators;
  std::size_t document_operators;
};
inline constexpr PdfTextCaps kPdfTextCaps{std::size_t{1} << 20, std::size_t{16} << 20,
                                          std::size_t{16} << 20, std::size_t{32} << 20};

/// How a reader fared with a document.
enum class PdfRead {
  text,        ///< its text (possibly empty) went to the sink
  unreadable,  ///< the reader cannot open or parse it, or it needs a password
  over_cap,    ///< it draws more than the caps allow (or, for MuPDF, needs more memory than one
               ///< document may take): no usable text, whichever reader reads it
};

/// Poppler over the whole document: the characters each page draws, put together into paragraphs
/// and table rows (see PdfTextAssembler), into `sink` as the text is settled (empty text when
/// there is none). Unless the answer is PdfRead::text, the sink holds a part to disregard.
/// Thread: any; documents are independent.
PdfRead pdf_text_poppler(const PdfInput& input, TextSink& sink,
                         const PdfTextCaps& caps = kPdfTextCaps) noexcept;
std::optional<std::string> pdf_text_poppler(const PdfInput& input,
                                            const PdfTextCaps& caps = kPdfTextCaps) noexcept;

/// Whether Poppler's shared tables are held for the whole program, so that they are built once
/// rather than for each document (pdf_text_poppler sets this up on first use). Thread: any.
bool poppler_tables_held() noexcept;

/// Whether this build reads PDFs page by page with MuPDF; the Windows build does not.
bool has_page_wise_reader() noexcept;

/// Most memory one document may take in MuPDF (its allocations, cached objects included); more
/// counts as PdfRead::over_cap. Text within the caps needs a small part of it. MuPDF gathers the
/// characters of a text object before any device sees them, and it offers no way to stop a page
/// between operators: like Poppler, it interprets a page only after the page's content streams
/// were counted within the operator caps and within twice the characters left in string bytes
/// (see PdfContentScan).
inline constexpr std::size_t kMuPdfMemoryBudget = std::size_t{160} << 20;

/// MuPDF page by page, on a context of its own, into `sink`: a page that fails counts as empty
/// text; pages are joined by line feeds. Unreadable when MuPDF cannot open it, it needs a password
/// or not one page can be read, and always in a build without MuPDF. Thread: any.
PdfRead pdf_text_mupdf(const PdfInput& input, TextSink& sink,
                       const PdfTextCaps& caps = kPdfTextCaps) noexcept;
std::optional<std::string> pdf_text_mupdf(const PdfInput& input,
                                          const PdfTextCaps& caps = kPdfTextCaps) noexcept;

/// Poppler's text, else MuPDF's only when Poppler found the document unreadable (the sink
/// restarted first). False for none: unreadable by both, or over the caps in either, which no
/// second reader overturns.
bool pdf_text(const PdfInput& input, TextSink& sink, const PdfTextCaps& caps = kPdfTextCaps) noexcept;
std::optional<std::string> pdf_text(const PdfInput& input,
                                    const PdfTextCaps& caps = kPdfTextCaps) noexcept;

}  // namespace dedup::doctext
