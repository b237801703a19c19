#include "doctext/pdf_empty_paragraphs.h"

#include <algorithm>
#include <cmath>

#include "doctext/pdf_layout_tolerances.h"

namespace dedup::doctext::pdf_layout {

// Empty paragraphs where a paragraph ends on one page and the next begins on another: those
// that filled the room left at the foot of the page, where the next line would have fitted, and
// those that push the next page's first line below where other pages begin.
std::size_t empties_at_page_break(const PageMeasures& m, const Line* a, const Line& b) {
  std::size_t count = 0;
  if (a != nullptr) {
    const auto bottom = m.page_bottom.find(edge_key(*a));
    const auto line = m.line_pitch(*a, *a);
    const auto empty = m.empty_height(*a, b);
    if (bottom != m.page_bottom.end() && line && empty && *empty > 0) {
      const float room = bottom->second - a->baseline + kPageSlack;
      // Room for more, and a page broken on purpose, a table or a picture that did not fit.
      const float fitting = std::floor(room / *empty);
      if (room >= *line + m.paragraph_spacing(*line) && fitting <= kMostEmptiesAtEdge) {
        count += static_cast<std::size_t>(fitting);
      }
    }
  }
  const auto top = m.page_top.find(edge_key(b));
  const auto empty = m.empty_height(a != nullptr ? *a : b, b);
  if (top != m.page_top.end() && empty && *empty > 0) {
    // Much lower, something else stands above it: a picture, a table's start.
    const float lower = std::round((b.baseline - top->second) / *empty);
    if (lower > 0 && lower <= kMostEmptiesAtEdge) count += static_cast<std::size_t>(lower);
  }
  return count;
}

// Empty paragraphs between two paragraphs, from a gap of `excess` over the line pitch.
std::size_t empty_paragraphs(const PageMeasures& m, const Line& a, const Line& b, float excess) {
  const float line = m.line_pitch(a, b).value_or(0);
  // Where most paragraphs part without a gap, a gap is empty paragraphs; where most part with
  // one, the least such gap is the spacing between paragraphs and only more is empty ones.
  const float gap = m.paragraph_spacing(line);
  const float count = std::round((excess - gap) / m.empty_height(a, b).value_or(line + gap));
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Empty paragraphs by a table: the table's rows follow the paragraphs, so those above it and
// those below it stand together before the paragraph after it.
std::size_t empties_by_table(const PageMeasures& m, const Line& above, const Line& below) {
  const auto excess = m.extra_gap(above, below);
  if (!excess || *excess <= kExtraGap * std::max(above.size, below.size)) return 0;
  return empty_paragraphs(m, above, below, *excess);
}

}  // namespace dedup::doctext::pdf_layout
