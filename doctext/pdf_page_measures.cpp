#include "doctext/pdf_page_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "doctext/pdf_char_classes.h"
#include "doctext/pdf_layout_tolerances.h"
#include "doctext/pdf_paragraph_breaks.h"

namespace dedup::doctext::pdf_layout {
namespace {

// The farthest place where at least two lines end (within a point), so that one line whose last
// character hangs out into the margin does not move the right margin; the nearest place where
// two lines start, so that a line drawn left of the text does not move the left one.
template <typename It>
float confirmed_edge(It begin, It end, const std::map<long, std::size_t>& counts, long toward) {
  for (It it = begin; it != end; ++it) {
    std::size_t near = it->second;
    if (const auto next = counts.find(it->first + toward); next != counts.end()) {
      near += next->second;
    }
    if (near >= 2) return static_cast<float>(it->first);
  }
  return begin == end ? 0 : static_cast<float>(begin->first);
}

}  // namespace

int pitch_key(const Line& a, const Line& b) {
  return static_cast<int>(std::lround(std::max(a.size, b.size) * 4)) * 4 + 2 * int{a.cjk} +
         int{b.cjk};
}

int edge_key(const Line& a) {
  return static_cast<int>(std::lround(a.size * 4)) * 2 + int{a.cjk};
}

// The right edge is then the farthest end seen at that place, to the tenth of a point that
// justified lines need.
float PageMeasures::confirmed_right_edge() const {
  const auto bin =
      static_cast<long>(confirmed_edge(line_ends.rbegin(), line_ends.rend(), line_ends, -1));
  float edge = -std::numeric_limits<float>::infinity();
  for (const long b : {bin - 1, bin}) {
    if (const auto it = farthest_end.find(b); it != farthest_end.end()) {
      edge = std::max(edge, it->second);
    }
  }
  return std::isfinite(edge) ? edge : static_cast<float>(bin) + 0.5F;
}

float PageMeasures::confirmed_left_edge() const {
  return confirmed_edge(line_starts.begin(), line_starts.end(), line_starts, 1) - 0.5F;
}

bool PageMeasures::flush_right(const Line& a) const {
  // CJK characters are widened little to fill a line: one that ends in them stops short of the
  // margin by up to half a character.
  const float near = std::max(kFlush, (is_cjk(a.last) ? kCjkFlushEm : kFlushEm) * a.size);
  return std::fabs(a.x1 - right_edge) <= near || std::fabs(a.text_end - right_edge) <= near ||
         (a.hang_start > 0 && std::fabs(a.hang_start - right_edge) <= near);
}

// Only lines widened to reach it tell justified text from lines that fill the measure by chance.
bool PageMeasures::justified() const {
  return stretched_lines >= 3 && stretched_lines * 3 >= flush_lines &&
         ragged_lines * 10 <= flush_lines;
}

void PageMeasures::learn(const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    if (!l.running && l.row.empty()) {
      space_margin = std::max(space_margin, l.space_end);
      const long end = std::lround(l.text_end);
      ++line_ends[end];
      auto [far, fresh] = farthest_end.emplace(end, l.text_end);
      if (!fresh) far->second = std::max(far->second, l.text_end);
      ++line_starts[std::lround(l.x0)];
    }
  }
  right_edge = confirmed_right_edge();
  left_edge = confirmed_left_edge();
}

void PageMeasures::note_edges(const std::vector<Line>& lines) {
  const Line* first_body = nullptr;
  const Line* last_body = nullptr;
  for (const Line& l : lines) {
    if (l.running) continue;
    if (!l.row.empty()) {
      if (last_body == nullptr) break;  // a page opening with a table shows no top
      continue;
    }
    if (first_body == nullptr) first_body = &l;
    last_body = &l;
  }
  if (first_body != nullptr) {
    auto [top, fresh] = page_top.emplace(edge_key(*first_body), first_body->baseline);
    if (!fresh) top->second = std::min(top->second, first_body->baseline);
  }
  for (const Line& l : lines) {
    if (l.running || !l.row.empty()) continue;
    auto [bottom, fresh] = page_bottom.emplace(edge_key(l), l.baseline);
    if (!fresh) bottom->second = std::max(bottom->second, l.baseline);
  }
}

void PageMeasures::learn_pitch(const std::vector<Line>& lines) {
  const Line* prev = nullptr;
  for (const Line& l : lines) {
    if (l.running || !l.row.empty()) {
      prev = nullptr;
      continue;
    }
    if (prev != nullptr && continues_without_gap(*this, *prev, l)) {
      const float delta = l.baseline - prev->baseline;
      if (delta > 0) {
        auto [it, fresh] = pitch.emplace(pitch_key(*prev, l), delta);
        if (!fresh) it->second = std::min(it->second, delta);
      }
    }
    prev = &l;
  }
  prev = nullptr;
  for (const Line& l : lines) {
    if (l.running || !l.row.empty()) {
      prev = nullptr;
      continue;
    }
    if (prev != nullptr && std::fabs(prev->size - l.size) <= kSizeChange * l.size) {
      const auto excess = extra_gap(*prev, l);
      if (excess && *excess > kExtraGap * std::max(prev->size, l.size)) {
        ++gap_breaks;
        gap_break_min = std::min(gap_break_min.value_or(*excess), *excess);
      } else if (excess && !continues_without_gap(*this, *prev, l)) {
        ++tight_breaks;
      }
      if (excess && *excess <= kExtraGap * std::max(prev->size, l.size) &&
          fits_as_next_line(*this, *prev, l)) {
        ++(flush_right(*prev) ? flush_lines : ragged_lines);
        if (prev->stretched) ++stretched_lines;
      }
    }
    prev = &l;
  }
}

std::optional<float> PageMeasures::extra_gap(const Line& a, const Line& b) const {
  const auto line = line_pitch(a, b);
  if (!line) return std::nullopt;
  return b.baseline - a.baseline - *line;
}

// The pitch from a to b; where that order of CJK and Latin lines has not been seen at this size,
// the largest pitch of the size, so that no gap is taken for larger than it is. Between lines of
// two sizes, as under a heading, half of each size's pitch: the one line reaches down, the other
// up; a size whose pitch is unknown, a single line, scales the nearest size's.
std::optional<float> PageMeasures::line_pitch(const Line& a, const Line& b) const {
  const int key = pitch_key(a, b);
  if (const auto it = pitch.find(key); it != pitch.end()) return it->second;
  if (const auto largest = largest_pitch(key - key % 4)) return largest;
  if (std::fabs(a.size - b.size) <= kSizeChange * std::max(a.size, b.size)) return std::nullopt;
  const auto pa = pitch_of_size(a.size);
  const auto pb = pitch_of_size(b.size);
  if (!pa || !pb) return std::nullopt;
  return (*pa + *pb) / 2;
}

std::optional<float> PageMeasures::largest_pitch(int size_key) const {
  std::optional<float> largest;
  for (auto it = pitch.lower_bound(size_key); it != pitch.end() && it->first < size_key + 4;
       ++it) {
    largest = std::max(largest.value_or(it->second), it->second);
  }
  return largest;
}

// The largest pitch learnt for a size, else the pitch of the nearest size learnt, scaled.
std::optional<float> PageMeasures::pitch_of_size(float size) const {
  const int size_key = static_cast<int>(std::lround(size * 4)) * 4;
  if (const auto own = largest_pitch(size_key)) return own;
  std::optional<float> best;
  int best_distance = std::numeric_limits<int>::max();
  for (const auto& [key, value] : pitch) {
    const int distance = std::abs(key / 4 * 4 - size_key);
    if (distance < best_distance && key >= 4) {
      best_distance = distance;
      best = value * static_cast<float>(size_key) / static_cast<float>(key / 4 * 4);
    }
  }
  return best;
}

std::optional<float> PageMeasures::empty_height(const Line& a, const Line& b) const {
  const float size = std::min(a.size, b.size);
  const int size_key = static_cast<int>(std::lround(size * 4)) * 4;
  std::optional<float> line;
  if (const auto it = pitch.find(size_key); it != pitch.end()) {
    line = it->second;
  } else {
    line = pitch_of_size(size);
  }
  if (!line) return std::nullopt;
  return *line + paragraph_spacing(*line);
}

// The spacing between paragraphs: where most paragraphs part without a gap, none; where most
// part with one, the least such gap, taken as less than a line: the least gap seen may itself
// hold empty paragraphs.
float PageMeasures::paragraph_spacing(float line) const {
  return tight_breaks >= gap_breaks ? 0 : std::min(gap_break_min.value_or(0), kMostSpacing * line);
}

}  // namespace dedup::doctext::pdf_layout
