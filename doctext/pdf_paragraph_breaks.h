// Whether one line of a PDF page can go on the paragraph of the line above it, on other grounds
// than the vertical gap between them: the font size, indents, list marks, and how far each line
// reaches toward the margins the pages have shown.
#pragma once

#include "doctext/pdf_lines.h"
#include "doctext/pdf_page_measures.h"

namespace dedup::doctext::pdf_layout {

/// Whether b could go on a's paragraph on another ground than the vertical gap.
bool continues_without_gap(const PageMeasures& m, const Line& a, const Line& b);

/// Whether b fits as the line after a in one paragraph: the same size, not further in, no list
/// mark, and a not ended short of either margin. The margin of justified text is left to
/// continues_without_gap.
bool fits_as_next_line(const PageMeasures& m, const Line& a, const Line& b);

}  // namespace dedup::doctext::pdf_layout
