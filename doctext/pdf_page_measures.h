// What the pages of a PDF tell of its layout, learnt page by page from the lines of its body text:
// the margins, the pitch from one line of a paragraph to the next, where pages begin and end, and
// whether paragraphs part by a gap and their lines are justified.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "doctext/pdf_lines.h"

namespace dedup::doctext::pdf_layout {

/// Lines with CJK characters stand taller (CJK fonts reach higher and lower), so the pitch from
/// a line to the next depends on which of the two hold CJK characters, and in which order.
int pitch_key(const Line& a, const Line& b);
/// Where pages begin and end is told apart by font size and CJK lines as well.
int edge_key(const Line& a);

struct PageMeasures {
  float right_edge = 0;
  float space_margin = 0;  // the farthest end of a space drawn at a line's end
  float left_edge = 0;
  std::map<long, std::size_t> line_ends;    // body lines by where they end, in whole points
  std::map<long, std::size_t> line_starts;  // body lines by where they start, in whole points
  std::map<long, float> farthest_end;       // the farthest exact end among the lines of a point
  std::size_t flush_lines = 0;   // lines going on in their paragraph that end at the margin
  std::size_t ragged_lines = 0;  // lines going on in their paragraph that end before it
  std::size_t stretched_lines = 0;  // lines going on in their paragraph widened to the margin
  std::map<int, float> pitch;   // line pitch by font size (quarter points) and CJK lines
  std::map<int, float> page_top;     // highest first line of a page, by size and CJK line
  std::map<int, float> page_bottom;  // lowest line of a page, by size and CJK line
  std::optional<float> gap_break_min;  // least extra gap of paragraphs parted by a gap
  std::size_t gap_breaks = 0;          // paragraphs parted by a gap over the line pitch
  std::size_t tight_breaks = 0;        // paragraphs parted by other signs, without such a gap
  bool draws_spaces = false;  // a page has drawn a space between two characters of a line

  /// The margins, from a page's body lines.
  void learn(const std::vector<Line>& lines);
  /// Where a page's text begins and ends, learnt from each page as it comes in, before the page
  /// ahead of it is read out.
  void note_edges(const std::vector<Line>& lines);
  /// The line pitch, how paragraphs part and whether lines reach the margin, from a page's body
  /// lines; after `learn` has seen the page.
  void learn_pitch(const std::vector<Line>& lines);

  /// Whether the line reaches the right margin, as every line but the last of a justified
  /// paragraph does.
  bool flush_right(const Line& a) const;
  /// Justified text: the lines that go on in their paragraph all reach the margin, so a line that
  /// stops short of it ends its paragraph even where the next word would not have fitted.
  bool justified() const;
  /// The vertical gap between two lines of one page beyond the line pitch, when that is known.
  std::optional<float> extra_gap(const Line& a, const Line& b) const;
  std::optional<float> line_pitch(const Line& a, const Line& b) const;
  /// The height an empty paragraph takes: a line without CJK characters of the smaller size, and
  /// the spacing between paragraphs.
  std::optional<float> empty_height(const Line& a, const Line& b) const;
  float paragraph_spacing(float line) const;

 private:
  float confirmed_right_edge() const;
  float confirmed_left_edge() const;
  std::optional<float> largest_pitch(int size_key) const;
  std::optional<float> pitch_of_size(float size) const;
};

}  // namespace dedup::doctext::pdf_layout
