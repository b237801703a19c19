#include "doctext/pdf_paragraph_breaks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "doctext/pdf_char_classes.h"
#include "doctext/pdf_layout_tolerances.h"

namespace dedup::doctext::pdf_layout {
namespace {

// Whether a line opens with a list mark typed as text: a bullet, or a number of one or two digits
// followed by "、", ")" or "）", or by "." and a blank.
bool starts_list_item(const std::string& text) {
  static const std::string_view kBullets[] = {"●", "•", "◦", "▪", "■", "◆", "○", "- "};
  for (const std::string_view b : kBullets) {
    if (text.starts_with(b)) return true;
  }
  std::size_t digits = 0;
  while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 2) return false;
  const std::string_view rest = std::string_view(text).substr(digits);
  return rest.starts_with("、") || rest.starts_with(")") || rest.starts_with("）") ||
         rest.starts_with(". ");
}

// How far the line falls short of the margin for the next line's first word to have fitted.
bool ends_short(const PageMeasures& m, const Line& a, const Line& b) {
  const float em = std::max(a.size, b.size);
  const bool cjk_join = is_cjk(a.last) || is_cjk(b.first);
  return m.right_edge - a.x1 > b.first_unit + (cjk_join ? kCjkFit : kLatinFit) * em;
}

// Where the document draws its spaces, a line of Latin text that wraps does so at a space, and
// the space is drawn at its end, unless it would stand out in the margin. A line that ends in a
// Latin word without one, with room for it, ended where its paragraph ended.
bool ends_without_break(const PageMeasures& m, const Line& a, const Line& b) {
  if (!m.draws_spaces || a.trailing_space || is_hyphen(a.last) || is_cjk(a.last) ||
      is_cjk(b.first) || is_blank(a.last)) {
    return false;
  }
  const float space = a.space_width > 0 ? a.space_width : kSpaceWidth * a.size;
  // The spaces drawn at the ends of lines reach the margin but never pass it.
  const float margin = std::max(m.right_edge, m.space_margin);
  const bool margin_known = m.space_margin >= m.right_edge - kFlush;
  return margin - a.x1 > space + (margin_known ? kSpaceFit : kFlush);
}

// A line standing well in from the left margin, centred or set to the right, with room on its
// left for the next line's first word: a line of its own.
bool starts_short(const PageMeasures& m, const Line& a, const Line& b) {
  const float em = std::max(a.size, b.size);
  const float room = a.x0 - m.left_edge;
  return room > kAlignedLine * em && room > b.first_unit + kLatinFit * em;
}

}  // namespace

// Whether b could go on a's paragraph on another ground than the vertical gap.
bool continues_without_gap(const PageMeasures& m, const Line& a, const Line& b) {
  return fits_as_next_line(m, a, b) && (!m.justified() || m.flush_right(a));
}

bool fits_as_next_line(const PageMeasures& m, const Line& a, const Line& b) {
  const float em = std::max(a.size, b.size);
  if (std::fabs(a.size - b.size) > kSizeChange * em) return false;
  if (ends_without_break(m, a, b)) return false;
  if (b.x0 > a.x0 + kIndent * em) return false;
  if (starts_list_item(b.text)) return false;
  if (starts_short(m, a, b)) return false;
  return !ends_short(m, a, b);
}

}  // namespace dedup::doctext::pdf_layout
