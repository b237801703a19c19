// Empty paragraphs of a document told from the room a PDF page leaves: between two paragraphs, at
// a page break, and by a table.
#pragma once

#include <cstddef>

#include "doctext/pdf_lines.h"
#include "doctext/pdf_page_measures.h"

namespace dedup::doctext::pdf_layout {

/// Between the paragraph that ends with `a` (none at the document's start) on one page and the
/// one that begins with `b` on the next.
std::size_t empties_at_page_break(const PageMeasures& m, const Line* a, const Line& b);

/// Between two paragraphs of one page, from a gap of `excess` over the line pitch.
std::size_t empty_paragraphs(const PageMeasures& m, const Line& a, const Line& b, float excess);

/// Between a table's row and the prose line above or below it.
std::size_t empties_by_table(const PageMeasures& m, const Line& above, const Line& below);

}  // namespace dedup::doctext::pdf_layout
