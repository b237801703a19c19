#include "doctext/pdf_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/text_forms.h"
#include "doctext/pdf_char_classes.h"
#include "doctext/pdf_layout_tolerances.h"

namespace dedup::doctext::pdf_layout {
namespace {

// Whether the gap between two characters of a line is a blank. Where the document draws its spaces
// as glyphs, as office programs do, a blank is exactly where a space was drawn: the room that
// justification and the spacing between CJK and Latin letters add is never drawn as one. Elsewhere
// the gap decides: between Latin letters one wider than kerning; between CJK characters none; and
// between a CJK character and a Latin letter only a clearly wider gap than the narrow one layout
// programs put there of their own.
bool blank_between(char32_t a, char32_t b, float gap, float em, bool spaced, bool draws_spaces) {
  if (draws_spaces) return spaced;
  if (is_cjk(a) && is_cjk(b)) return false;
  if (is_cjk(a) != is_cjk(b)) {
    const char32_t other = is_cjk(a) ? b : a;
    if (is_cjk_punctuation(is_cjk(a) ? a : b) || is_latin_alnum(other)) {
      return gap > kMixedBlankGap * em;
    }
  }
  return gap > kBlankGap * em;
}

// Characters on one baseline, left to right, made into a line; spaces only mark gaps.
Line make_line(const PdfGlyph* begin, const PdfGlyph* end, bool draws_spaces) {
  Line line;
  line.baseline = begin->baseline;
  line.text.reserve(static_cast<std::size_t>(end - begin) * 3);
  const PdfGlyph* prev = nullptr;
  const PdfGlyph* last_space = nullptr;
  bool in_first_unit = true;
  // A space drawn since the last character counts only where it stands clear of both neighbours:
  // LibreOffice also draws spaces of its own over the characters where the script changes, and
  // the pen then steps back over them.
  float clear_space_end = std::numeric_limits<float>::infinity();
  float widening = 0;  // room after spaces beyond their width
  std::size_t widened = 0;
  float cjk_widening = 0;  // room between CJK characters beyond their width
  std::size_t cjk_pairs = 0;
  for (const PdfGlyph* g = begin; g != end; ++g) {
    line.size = std::max(line.size, g->size);
    if (is_blank(g->code)) {
      last_space = g;
      if (g->x1 > g->x0) line.space_width = g->x1 - g->x0;
      if (prev != nullptr) {
        if (g->x0 >= prev->x1 - kSpaceOverlap) {
          clear_space_end = std::min(clear_space_end, g->x1);
        }
      }
      continue;
    }
    if (prev != nullptr) {
      const float em = std::max(prev->size, g->size);
      // A character drawn twice over itself (a poor man's bold) counts once.
      if (g->code == prev->code && std::fabs(g->x0 - prev->x0) < 0.05F * em) continue;
      const float gap = g->x0 - prev->x1;
      const bool spaced = clear_space_end <= g->x0 + kSpaceOverlap;
      // Justification widens the spaces, or, where there are none, the room between CJK
      // characters; a line set as it comes has neither.
      if (spaced) {
        widening += g->x0 - clear_space_end;
        ++widened;
      } else if (is_cjk(prev->code) && is_cjk(g->code) && !is_cjk_punctuation(prev->code) &&
                 !is_cjk_punctuation(g->code)) {
        cjk_widening += gap;
        ++cjk_pairs;
      }
      if (gap > kCellGap * em) {
        line.cells.back().end = line.text.size();
        line.text.push_back(' ');
        line.cells.push_back(Cell{line.text.size(), 0, g->x0});
        in_first_unit = false;
      } else if (blank_between(prev->code, g->code, gap, em, spaced, draws_spaces)) {
        line.text.push_back(' ');
        in_first_unit = false;
      } else if (is_cjk(prev->code) && !closes_cjk(g->code) &&
                 (is_cjk(g->code) || !closes_cjk(prev->code))) {
        // A line may break after a CJK character, but not between closing punctuation and the
        // Latin word that follows it.
        in_first_unit = false;
      }
      line.before_last = prev->code;
    } else {
      line.cells.push_back(Cell{0, 0, g->x0});
      line.x0 = g->x0;
      line.first = g->code;
    }
    if (in_first_unit) line.first_unit = g->x1 - line.x0;
    append_utf8(line.text, g->code);
    line.x1 = std::max(line.x1, g->x1);
    if (!closes_cjk(g->code)) line.text_end = line.x1;
    line.hang_start = closes_cjk(g->code) ? g->x0 : 0;
    line.last = g->code;
    line.cjk = line.cjk || is_cjk(g->code);
    prev = g;
    clear_space_end = std::numeric_limits<float>::infinity();
  }
  if (!line.cells.empty()) line.cells.back().end = line.text.size();
  line.stretched = (widened >= 2 && widening > kStretch * static_cast<float>(widened)) ||
                   (cjk_pairs >= 4 && cjk_widening > kCjkStretch * static_cast<float>(cjk_pairs));
  line.trailing_space = last_space != nullptr && prev != nullptr &&
                        last_space->x0 >= prev->x1 - kSpaceOverlap;
  if (line.trailing_space) line.space_end = last_space->x1;
  return line;
}

// Puts one baseline's characters left to right. They are taken in runs that the page draws
// without a gap or a step back, and the runs are ordered by where they start: the parts of a
// ligature, drawn at one place, keep their order, and text drawn out of order finds its place.
void order_line(std::vector<PdfGlyph>& glyphs, std::size_t begin, std::size_t end,
                std::vector<PdfGlyph>& scratch) {
  struct Run {
    float x0;
    std::size_t begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t i = begin; i < end; ++i) {
    const PdfGlyph& g = glyphs[i];
    if (i > begin) {
      const PdfGlyph& prev = glyphs[i - 1];
      const float em = std::max(prev.size, g.size);
      if (g.x0 >= prev.x0 - kBacktrack * em && g.x0 <= prev.x1 + kBlankGap * em) {
        runs.back().end = i + 1;
        continue;
      }
    }
    runs.push_back(Run{g.x0, i, i + 1});
  }
  const auto by_start = [](const Run& a, const Run& b) { return a.x0 < b.x0; };
  if (std::is_sorted(runs.begin(), runs.end(), by_start)) return;  // drawn left to right
  std::stable_sort(runs.begin(), runs.end(), by_start);
  scratch.clear();
  for (const Run& r : runs) {
    scratch.insert(scratch.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(r.begin),
                   glyphs.begin() + static_cast<std::ptrdiff_t>(r.end));
  }
  std::copy(scratch.begin(), scratch.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(begin));
}

// Whether a space is drawn between two other characters of a line: the mark of a document that
// draws the spaces it holds.
bool draws_space_inside(const PdfGlyph* begin, const PdfGlyph* end) {
  bool seen_other = false;
  bool pending_space = false;
  for (const PdfGlyph* g = begin; g != end; ++g) {
    if (is_blank(g->code)) {
      pending_space = seen_other;
    } else {
      if (pending_space) return true;
      seen_other = true;
    }
  }
  return false;
}

}  // namespace

std::vector<Line> make_lines(PdfPageGlyphs& page, bool& draws_spaces) {
  auto& glyphs = page.glyphs;
  std::erase_if(glyphs, [](const PdfGlyph& g) {
    return !(g.size > 0) || !std::isfinite(g.x0) || !std::isfinite(g.x1) ||
           !std::isfinite(g.baseline) || !std::isfinite(g.size) || g.code == 0;
  });
  // Each character gets the number of its line: baselines in order, a line taking every baseline
  // within reach of its first. Sorting by that number keeps the drawing order inside a line. Pages
  // drawn from top to bottom, as most are, need no sorting.
  const auto by_baseline = [](const PdfGlyph& a, const PdfGlyph& b) {
    return a.baseline < b.baseline;
  };
  if (!std::is_sorted(glyphs.begin(), glyphs.end(), by_baseline)) {
    std::vector<std::size_t> order(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return glyphs[a].baseline < glyphs[b].baseline;
    });
    std::vector<std::size_t> line_of(glyphs.size());
    std::size_t line_count = 0;
    float limit = 0;
    for (const std::size_t i : order) {
      if (line_count == 0 || glyphs[i].baseline > limit) {
        ++line_count;
        limit = glyphs[i].baseline + kBaselineTolerance * glyphs[i].size;
      }
      line_of[i] = line_count - 1;
    }
    std::vector<std::pair<std::size_t, PdfGlyph>> keyed;
    keyed.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) keyed.emplace_back(line_of[i], glyphs[i]);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) glyphs[i] = keyed[i].second;
  }

  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // each baseline's characters
  std::vector<PdfGlyph> scratch;
  std::size_t start = 0;
  while (start < glyphs.size()) {
    std::size_t stop = start + 1;
    const float limit = glyphs[start].baseline + kBaselineTolerance * glyphs[start].size;
    while (stop < glyphs.size() && glyphs[stop].baseline <= limit) ++stop;
    order_line(glyphs, start, stop, scratch);
    ranges.emplace_back(start, stop);
    draws_spaces = draws_spaces || draws_space_inside(glyphs.data() + start, glyphs.data() + stop);
    start = stop;
  }
  std::vector<Line> lines;
  for (const auto& [begin, end] : ranges) {
    Line line = make_line(glyphs.data() + begin, glyphs.data() + end, draws_spaces);
    if (!line.cells.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace dedup::doctext::pdf_layout
