// Running headers and footers: the lines at the top and foot of a page that stand, with the same
// text but for digits, at the same place on a neighbouring page. A page is held back until the next
// one is read, so that both of its neighbours can be looked at.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "doctext/pdf_lines.h"

namespace dedup::doctext::pdf_layout {

/// A line at the top or foot of a page, as it is compared with its neighbours' lines.
struct EdgeLine {
  std::string masked;  // its text with every digit as '#'
  float baseline = 0;
};

/// A page read into lines and held until the page after it shows which of its edge lines run.
struct HeldPage {
  std::vector<Line> lines;
  std::vector<EdgeLine> edges;
  std::vector<std::size_t> edge_index;  // which lines the edges are
  float height = 0;
};

/// Finds the lines of the page that stand in its top or bottom band, at most two on each edge.
void find_edges(HeldPage& page);

/// Whether the edge line stands, alike, among another page's edge lines.
bool repeats_on(const EdgeLine& e, const std::vector<EdgeLine>& other);

}  // namespace dedup::doctext::pdf_layout
