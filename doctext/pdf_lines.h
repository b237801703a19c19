// A PDF page's characters made into lines: characters on one baseline, put left to right, with
// blanks where the page shows them and cells where wide gaps part them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "doctext/pdf_layout.h"

namespace dedup::doctext::pdf_layout {

// A part of a line set apart from the rest by a wide gap: a table cell, or a word group of prose.
// Its text is the line's text from `begin` to `end`.
struct Cell {
  std::size_t begin = 0;
  std::size_t end = 0;
  float x0 = 0;
};

// One line of a page, as paragraphs, tables and running headers are read from it.
struct Line {
  std::string text;  // cells joined by one blank
  std::vector<Cell> cells;
  float baseline = 0;
  float x0 = 0;
  float x1 = 0;
  float text_end = 0;      // x1 without closing punctuation that may hang into the margin
  float hang_start = 0;    // x0 of the closing punctuation that ends the line; 0 for none
  float size = 0;          // the largest font size on the line
  float first_unit = 0;    // width of what must move down with the first character
  char32_t first = 0;
  char32_t last = 0;
  char32_t before_last = 0;
  bool cjk = false;
  bool trailing_space = false;  // the line broke at a space, which the page still draws
  float space_width = 0;        // the width of the last space drawn on the line; 0 for none
  float space_end = 0;          // where the space drawn after the last character ends; 0 for none
  bool stretched = false;       // set wider than its characters and spaces: justified
  bool running = false;         // header, footer or page number
  std::string row;              // a table row, cells joined by tabs; empty for prose
};

/// The page's lines, top to bottom; drops characters that cannot be placed, and reorders the rest
/// in place. `draws_spaces` is set once a page shows that the document draws its spaces, and then
/// holds for the pages after it.
std::vector<Line> make_lines(PdfPageGlyphs& page, bool& draws_spaces);

}  // namespace dedup::doctext::pdf_layout
