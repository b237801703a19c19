/*
 * Picks out a page's candidate header and footer lines and tells whether one recurs on another
 * page; find_edges must have filled both pages' edges before repeats_on compares them by masked
 * text and baseline.
 */
#include "doctext/pdf_running_lines.h"

#include <algorithm>
#include <cmath>

#include "doctext/pdf_layout_tolerances.h"

namespace dedup::doctext::pdf_layout {
namespace {

// A line's text with every digit as '#': page numbers aside, running lines repeat it exactly.
std::string digits_masked(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return out;
}

}  // namespace

void find_edges(HeldPage& page) {
  const std::size_t n = page.lines.size();
  const float top = kEdgeBand * page.height;
  const float bottom = (1 - kEdgeBand) * page.height;
  for (std::size_t i = 0; i < std::min(n, kEdgeLines); ++i) {
    // The early break relies on lines being ordered by baseline, which grows down the page.
    if (page.lines[i].baseline > top) break;
    page.edge_index.push_back(i);
  }
  for (std::size_t k = 0; k < std::min(n, kEdgeLines); ++k) {
    const std::size_t i = n - 1 - k;
    if (page.lines[i].baseline < bottom) break;
    // An index the top scan already took is not added twice.
    if (std::find(page.edge_index.begin(), page.edge_index.end(), i) == page.edge_index.end()) {
      page.edge_index.push_back(i);
    }
  }
  // Keeps edges parallel to edge_index, so both must be empty on entry.
  for (const std::size_t i : page.edge_index) {
    page.edges.push_back(EdgeLine{digits_masked(page.lines[i].text), page.lines[i].baseline});
  }
}

bool repeats_on(const EdgeLine& e, const std::vector<EdgeLine>& other) {
  return std::any_of(other.begin(), other.end(), [&](const EdgeLine& o) {
    return o.masked == e.masked && std::fabs(o.baseline - e.baseline) <= kSamePlace;
  });
}

}  // namespace dedup::doctext::pdf_layout
