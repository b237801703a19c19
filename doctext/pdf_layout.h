// Paragraph-aware PDF text: turns the positioned characters of a PDF's pages into the text the
// same document gives as a DOCX, page by page, handing the text out as soon as it is settled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doctext/text_sink.h"

namespace dedup::doctext {

/// One character as a page shows it, in page space with y growing downwards: its left and right
/// edges, its baseline and its font size. Spaces count too; they mark where a line broke at one.
struct PdfGlyph {
  char32_t code = 0;
  float x0 = 0;
  float x1 = 0;
  float baseline = 0;
  float size = 0;
};

/// The characters of one page, in the order the page draws them.
struct PdfPageGlyphs {
  float height = 0;
  std::vector<PdfGlyph> glyphs;
};

/// Most bytes of table rows held back to follow the paragraphs; beyond it, a table's rows stay in
/// the text where the table stands, as tables that are not recognised do.
inline constexpr std::size_t kMaxHeldTableBytes = std::size_t{1} << 20;

/// Assembles a document's text from its pages, given one after another:
/// - characters on one baseline make a line; where the document draws its spaces, a blank stands
///   where a space is drawn clear of the characters beside it, and elsewhere where a gap is wider
///   than a narrow space, never between two CJK characters;
/// - lines of a paragraph are joined: with one blank between Latin words, without one next to a
///   CJK character, and without one after a hyphen that ends a line (the hyphen stays);
/// - a new paragraph starts where the page shows one: a larger vertical gap than the lines of a
///   paragraph have (a gap as tall as further lines gives empty paragraphs), another font size, a
///   first line indented (or indented as far as a one-line paragraph before it), a line that ends
///   so far short of the right margin that the next line's first word would have fitted, a line
///   set to the right or centred, or, in justified text, a line short of the margin, or, where
///   the document draws its spaces, a Latin line without the space it would have wrapped at; a
///   paragraph runs on over a page break;
/// - empty paragraphs at a page break are the room left at the foot of the page where another
///   line would have fitted, and how far the next page's first line stands below other pages';
/// - page numbers alone at the top or foot of a page are left out; running headers and footers
///   (the same text at the same place on neighbouring pages, digits aside) take no part in the
///   paragraphs, and each distinct text of theirs stands once at the very end, in the order first
///   met, since it tells documents apart;
/// - two or more lines whose cells, parted by wide gaps, stand in the same columns are a table:
///   one line a row, cells joined by tabs, after all the paragraphs; empty paragraphs above and
///   below a table stand before the paragraph after it.
/// Holds one page of lines and the open paragraph's last line. Thread: one document at a time.
class PdfTextAssembler {
 public:
  explicit PdfTextAssembler(TextSink& sink);
  PdfTextAssembler(const PdfTextAssembler&) = delete;
  PdfTextAssembler& operator=(const PdfTextAssembler&) = delete;
  ~PdfTextAssembler();

  /// The next page; its glyphs are reordered in place.
  void add_page(PdfPageGlyphs& page);
  /// After the last page: hands out what is still held, then the tables' rows.
  void finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace dedup::doctext
