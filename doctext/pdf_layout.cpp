// Paragraph assembly of PDF text from positioned characters: lines, running headers and footers,
// tables and paragraphs, one page at a time.
#include "doctext/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/text_forms.h"
#include "doctext/page_number.h"

namespace dedup::doctext {
namespace {

// Distances are in ems of the larger font size involved, so that they hold for any size.
constexpr float kBaselineTolerance = 0.3F;  // characters this close to a baseline share a line
constexpr float kBlankGap = 0.15F;          // a narrower gap between Latin letters is kerning
constexpr float kMixedBlankGap = 0.35F;     // between CJK and Latin letters: see blank_between
constexpr float kBacktrack = 0.1F;          // a character this far left of the last one drew apart
constexpr float kCellGap = 0.8F;            // a wider gap parts the cells of a table row
constexpr float kIndent = 0.5F;             // a line starting this far further in begins anew
constexpr float kAlignedLine = 6.0F;        // a line this far in is centred or right-aligned
constexpr float kSizeChange = 0.15F;        // a font size differing by this share begins anew
constexpr float kExtraGap = 0.3F;           // more than this over the line pitch: a new paragraph
constexpr float kMostSpacing = 0.6F;        // of a line: most spacing between paragraphs
constexpr float kLatinFit = 0.5F;           // a space and some slack before a Latin word
constexpr float kCjkFit = 0.25F;            // slack before a CJK character
constexpr float kColumnTolerance = 0.5F;    // cells of one column start this close together
constexpr float kEdgeBand = 0.12F;          // share of the page height where headers and footers
constexpr float kSamePlace = 2.0F;          // points: a running line stands this close each page
constexpr float kMostEmptiesAtEdge = 3;     // empty paragraphs told at the top or foot of a page
constexpr float kPageSlack = 1.0F;          // points: a line fits this far below the lowest seen
constexpr float kCjkFlushEm = 0.5F;         // the same for a line that ends in CJK characters
constexpr float kFlushEm = 0.2F;            // or this share of the size, whichever is more
constexpr float kFlush = 1.5F;              // points: a line this close to the margin reaches it
constexpr float kSpaceOverlap = 0.12F;
constexpr float kSpaceFit = 0.2F;           // points: a space fits short of the margin by this
constexpr float kSpaceWidth = 0.33F;        // a space where a line draws none to measure
constexpr float kStretch = 0.3F;            // points: mean room after spaces of a justified line
constexpr float kCjkStretch = 0.03F;        // points: mean room between CJK characters so widened
constexpr std::size_t kEdgeLines = 2;       // header or footer lines looked at on each edge

bool is_cjk(char32_t c) {
  if (c < 0x2E80) return false;
  return c <= 0x9FFF || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool is_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B);
}

// CJK punctuation that never starts a line: it goes down with the character before it.
bool closes_cjk(char32_t c) {
  constexpr std::u32string_view kClosing = U"，。、；：？！）」』”’》〉】〕…・";
  return c >= 0x2019 && kClosing.find(c) != std::u32string_view::npos;
}

bool is_cjk_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

bool is_latin_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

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

bool is_hyphen(char32_t c) { return c == '-' || c == 0x2010; }

// A part of a line set apart from the rest by a wide gap: a table cell, or a word group of prose.
// Its text is the line's text from `begin` to `end`.
struct Cell {
  std::size_t begin = 0;
  std::size_t end = 0;
  float x0 = 0;
};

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

// The page's lines, top to bottom. `draws_spaces` is set once a page shows that the document
// draws its spaces, and then holds for the pages after it.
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

// A line's text with every digit as '#': page numbers aside, running lines repeat it exactly.
std::string digits_masked(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return out;
}

struct EdgeLine {
  std::string masked;
  float baseline = 0;
};

struct HeldPage {
  std::vector<Line> lines;
  std::vector<EdgeLine> edges;
  std::vector<std::size_t> edge_index;  // which lines the edges are
  float height = 0;
};

void find_edges(HeldPage& page) {
  const std::size_t n = page.lines.size();
  const float top = kEdgeBand * page.height;
  const float bottom = (1 - kEdgeBand) * page.height;
  for (std::size_t i = 0; i < std::min(n, kEdgeLines); ++i) {
    if (page.lines[i].baseline > top) break;
    page.edge_index.push_back(i);
  }
  for (std::size_t k = 0; k < std::min(n, kEdgeLines); ++k) {
    const std::size_t i = n - 1 - k;
    if (page.lines[i].baseline < bottom) break;
    if (std::find(page.edge_index.begin(), page.edge_index.end(), i) == page.edge_index.end()) {
      page.edge_index.push_back(i);
    }
  }
  for (const std::size_t i : page.edge_index) {
    page.edges.push_back(EdgeLine{digits_masked(page.lines[i].text), page.lines[i].baseline});
  }
}

bool repeats_on(const EdgeLine& e, const std::vector<EdgeLine>& other) {
  return std::any_of(other.begin(), other.end(), [&](const EdgeLine& o) {
    return o.masked == e.masked && std::fabs(o.baseline - e.baseline) <= kSamePlace;
  });
}

// Rows of a table: two or more lines in a row with cells parted by wide gaps whose cells start in
// shared columns. Sets each row's tab-joined text.
void find_tables(std::vector<Line>& lines) {
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].running || lines[i].cells.size() < 2) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < lines.size() && !lines[j].running && lines[j].cells.size() >= 2) ++j;
    if (j - i >= 2) {
      std::vector<float> starts;
      float em = 0;
      for (std::size_t k = i; k < j; ++k) {
        em = std::max(em, lines[k].size);
        for (const Cell& c : lines[k].cells) starts.push_back(c.x0);
      }
      std::sort(starts.begin(), starts.end());
      std::vector<std::pair<float, std::size_t>> columns;  // start, rows holding it
      for (const float s : starts) {
        if (columns.empty() || s - columns.back().first > kColumnTolerance * em) {
          columns.emplace_back(s, 0);
        }
      }
      const auto column_of = [&](float x) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < columns.size(); ++c) {
          if (std::fabs(columns[c].first - x) < std::fabs(columns[best].first - x)) best = c;
        }
        return best;
      };
      bool aligned = columns.size() >= 2;
      for (std::size_t k = i; k < j && aligned; ++k) {
        std::size_t prev_column = 0;
        bool first = true;
        for (const Cell& c : lines[k].cells) {
          const std::size_t col = column_of(c.x0);
          if (std::fabs(columns[col].first - c.x0) > kColumnTolerance * em ||
              (!first && col <= prev_column)) {
            aligned = false;
            break;
          }
          ++columns[col].second;
          prev_column = col;
          first = false;
        }
      }
      // Every column must hold cells of two rows at least: prose with wide gaps lines up by chance
      // at a place or two, never in every column.
      aligned = aligned && std::all_of(columns.begin(), columns.end(),
                                       [](const auto& c) { return c.second >= 2; });
      if (aligned) {
        for (std::size_t k = i; k < j; ++k) {
          std::vector<std::string> row(columns.size());
          for (const Cell& c : lines[k].cells) {
            row[column_of(c.x0)] = lines[k].text.substr(c.begin, c.end - c.begin);
          }
          std::string text;
          for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) text.push_back('\t');
            while (!row[c].empty() && row[c].back() == ' ') row[c].pop_back();
            text += row[c];
          }
          lines[k].row = std::move(text);
        }
      }
    }
    i = j;
  }
}

}  // namespace

struct PdfTextAssembler::State {
  explicit State(TextSink& s) : sink(s) {}

  TextSink& sink;
  std::optional<HeldPage> held;
  std::vector<EdgeLine> edges_before_held;
  std::optional<Line> last;     // the open paragraph's last line
  std::optional<Line> last_row;  // the last row of a table just read
  std::size_t table_empties = 0;  // empty paragraphs seen above that table
  bool last_opens = false;      // that line is also the paragraph's first
  std::size_t lines_out = 0;    // paragraphs and rows handed out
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
  std::string tables;
  bool tables_full = false;
  /// The distinct texts of running headers and footers, in the order first met. They take no part
  /// in the paragraphs they would break up, yet they tell documents apart ("合同草稿" against
  /// "合同定稿" on every page), so each stands once at the end of the text.
  std::vector<std::string> running_texts;
  std::unordered_set<std::string> running_seen;
  bool draws_spaces = false;  // a page has drawn a space between two characters of a line

  // Lines with CJK characters stand taller (CJK fonts reach higher and lower), so the pitch from
  // a line to the next depends on which of the two hold CJK characters, and in which order.
  static int pitch_key(const Line& a, const Line& b) {
    return static_cast<int>(std::lround(std::max(a.size, b.size) * 4)) * 4 + 2 * int{a.cjk} +
           int{b.cjk};
  }

  static int edge_key(const Line& a) {
    return static_cast<int>(std::lround(a.size * 4)) * 2 + int{a.cjk};
  }

  // The farthest place where at least two lines end (within a point), so that one line whose last
  // character hangs out into the margin does not move the right margin; the nearest place where
  // two lines start, so that a line drawn left of the text does not move the left one.
  template <typename It>
  static float confirmed_edge(It begin, It end, const std::map<long, std::size_t>& counts,
                              long toward) {
    for (It it = begin; it != end; ++it) {
      std::size_t near = it->second;
      if (const auto next = counts.find(it->first + toward); next != counts.end()) {
        near += next->second;
      }
      if (near >= 2) return static_cast<float>(it->first);
    }
    return begin == end ? 0 : static_cast<float>(begin->first);
  }
  // The right edge is then the farthest end seen at that place, to the tenth of a point that
  // justified lines need.
  float confirmed_right_edge() const {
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
  float confirmed_left_edge() const {
    return confirmed_edge(line_starts.begin(), line_starts.end(), line_starts, 1) - 0.5F;
  }

  // Whether the line reaches the right margin, as every line but the last of a justified
  // paragraph does.
  bool flush_right(const Line& a) const {
    // CJK characters are widened little to fill a line: one that ends in them stops short of the
    // margin by up to half a character.
    const float near = std::max(kFlush, (is_cjk(a.last) ? kCjkFlushEm : kFlushEm) * a.size);
    return std::fabs(a.x1 - right_edge) <= near || std::fabs(a.text_end - right_edge) <= near ||
           (a.hang_start > 0 && std::fabs(a.hang_start - right_edge) <= near);
  }

  // Justified text: the lines that go on in their paragraph all reach the margin, so a line that
  // stops short of it ends its paragraph even where the next word would not have fitted.
  // Only lines widened to reach it tell justified text from lines that fill the measure by chance.
  bool justified() const {
    return stretched_lines >= 3 && stretched_lines * 3 >= flush_lines &&
           ragged_lines * 10 <= flush_lines;
  }

  // How far the line falls short of the margin for the next line's first word to have fitted.
  bool ends_short(const Line& a, const Line& b) const {
    const float em = std::max(a.size, b.size);
    const bool cjk_join = is_cjk(a.last) || is_cjk(b.first);
    return right_edge - a.x1 > b.first_unit + (cjk_join ? kCjkFit : kLatinFit) * em;
  }

  // Whether b could go on a's paragraph on another ground than the vertical gap.
  bool continues_without_gap(const Line& a, const Line& b) const {
    return fits_as_next_line(a, b) && (!justified() || flush_right(a));
  }

  // Where the document draws its spaces, a line of Latin text that wraps does so at a space, and
  // the space is drawn at its end, unless it would stand out in the margin. A line that ends in a
  // Latin word without one, with room for it, ended where its paragraph ended.
  bool ends_without_break(const Line& a, const Line& b) const {
    if (!draws_spaces || a.trailing_space || is_hyphen(a.last) || is_cjk(a.last) ||
        is_cjk(b.first) || is_blank(a.last)) {
      return false;
    }
    const float space = a.space_width > 0 ? a.space_width : kSpaceWidth * a.size;
    // The spaces drawn at the ends of lines reach the margin but never pass it.
    const float margin = std::max(right_edge, space_margin);
    const bool margin_known = space_margin >= right_edge - kFlush;
    return margin - a.x1 > space + (margin_known ? kSpaceFit : kFlush);
  }

  // The same, but for the margin of justified text.
  bool fits_as_next_line(const Line& a, const Line& b) const {
    const float em = std::max(a.size, b.size);
    if (std::fabs(a.size - b.size) > kSizeChange * em) return false;
    if (ends_without_break(a, b)) return false;
    if (b.x0 > a.x0 + kIndent * em) return false;
    if (starts_list_item(b.text)) return false;
    if (starts_short(a, b)) return false;
    return !ends_short(a, b);
  }

  // A line standing well in from the left margin, centred or set to the right, with room on its
  // left for the next line's first word: a line of its own.
  bool starts_short(const Line& a, const Line& b) const {
    const float em = std::max(a.size, b.size);
    const float room = a.x0 - left_edge;
    return room > kAlignedLine * em && room > b.first_unit + kLatinFit * em;
  }

  void learn(const std::vector<Line>& lines) {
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

  // Where a page's text begins and ends, learnt from each page as it comes in, before the page
  // ahead of it is read out.
  void note_edges(const std::vector<Line>& lines) {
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

  // The page after the held one tells where text begins and ends before it is read out, so that
  // the held page's first line is measured against it too. Which of its lines run on every page
  // is not settled yet: those repeated on the held page, and page numbers, are left out.
  void note_edges_ahead(HeldPage& page) {
    for (std::size_t k = 0; k < page.edge_index.size(); ++k) {
      Line& line = page.lines[page.edge_index[k]];
      const bool first_or_last =
          page.edge_index[k] == 0 || page.edge_index[k] + 1 == page.lines.size();
      line.running = (held && repeats_on(page.edges[k], held->edges)) ||
                     (first_or_last && looks_like_page_number(line.text));
    }
    note_edges(page.lines);
    for (const std::size_t i : page.edge_index) page.lines[i].running = false;
  }

  void learn_pitch(const std::vector<Line>& lines) {
    const Line* prev = nullptr;
    for (const Line& l : lines) {
      if (l.running || !l.row.empty()) {
        prev = nullptr;
        continue;
      }
      if (prev != nullptr && continues_without_gap(*prev, l)) {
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
        } else if (excess && !continues_without_gap(*prev, l)) {
          ++tight_breaks;
        }
        if (excess && *excess <= kExtraGap * std::max(prev->size, l.size) &&
            fits_as_next_line(*prev, l)) {
          ++(flush_right(*prev) ? flush_lines : ragged_lines);
          if (prev->stretched) ++stretched_lines;
        }
      }
      prev = &l;
    }
  }

  // The vertical gap between two lines of one page beyond the line pitch, when that is known.
  std::optional<float> extra_gap(const Line& a, const Line& b) const {
    const auto line = line_pitch(a, b);
    if (!line) return std::nullopt;
    return b.baseline - a.baseline - *line;
  }

  // The pitch from a to b; where that order of CJK and Latin lines has not been seen at this size,
  // the largest pitch of the size, so that no gap is taken for larger than it is. Between lines of
  // two sizes, as under a heading, half of each size's pitch: the one line reaches down, the other
  // up; a size whose pitch is unknown, a single line, scales the nearest size's.
  std::optional<float> line_pitch(const Line& a, const Line& b) const {
    const int key = pitch_key(a, b);
    if (const auto it = pitch.find(key); it != pitch.end()) return it->second;
    if (const auto largest = largest_pitch(key - key % 4)) return largest;
    if (std::fabs(a.size - b.size) <= kSizeChange * std::max(a.size, b.size)) return std::nullopt;
    const auto pa = pitch_of_size(a.size);
    const auto pb = pitch_of_size(b.size);
    if (!pa || !pb) return std::nullopt;
    return (*pa + *pb) / 2;
  }

  std::optional<float> largest_pitch(int size_key) const {
    std::optional<float> largest;
    for (auto it = pitch.lower_bound(size_key); it != pitch.end() && it->first < size_key + 4;
         ++it) {
      largest = std::max(largest.value_or(it->second), it->second);
    }
    return largest;
  }

  // The largest pitch learnt for a size, else the pitch of the nearest size learnt, scaled.
  std::optional<float> pitch_of_size(float size) const {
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

  // The height an empty paragraph takes: a line without CJK characters of the smaller size, and
  // the spacing between paragraphs.
  std::optional<float> empty_height(const Line& a, const Line& b) const {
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
  float paragraph_spacing(float line) const {
    return tight_breaks >= gap_breaks ? 0 : std::min(gap_break_min.value_or(0), kMostSpacing * line);
  }

  // Empty paragraphs where a paragraph ends on one page and the next begins on another: those
  // that filled the room left at the foot of the page, where the next line would have fitted, and
  // those that push the next page's first line below where other pages begin.
  std::size_t empties_at_page_break(const Line* a, const Line& b) const {
    std::size_t count = 0;
    if (a != nullptr) {
      const auto bottom = page_bottom.find(edge_key(*a));
      const auto line = line_pitch(*a, *a);
      const auto empty = empty_height(*a, b);
      if (bottom != page_bottom.end() && line && empty && *empty > 0) {
        const float room = bottom->second - a->baseline + kPageSlack;
        // Room for more, and a page broken on purpose, a table or a picture that did not fit.
        const float fitting = std::floor(room / *empty);
        if (room >= *line + paragraph_spacing(*line) && fitting <= kMostEmptiesAtEdge) {
          count += static_cast<std::size_t>(fitting);
        }
      }
    }
    const auto top = page_top.find(edge_key(b));
    const auto empty = empty_height(a != nullptr ? *a : b, b);
    if (top != page_top.end() && empty && *empty > 0) {
      // Much lower, something else stands above it: a picture, a table's start.
      const float lower = std::round((b.baseline - top->second) / *empty);
      if (lower > 0 && lower <= kMostEmptiesAtEdge) count += static_cast<std::size_t>(lower);
    }
    return count;
  }

  // Empty paragraphs between two paragraphs, from a gap of `excess` over the line pitch.
  std::size_t empty_paragraphs(const Line& a, const Line& b, float excess) const {
    const float line = line_pitch(a, b).value_or(0);
    // Where most paragraphs part without a gap, a gap is empty paragraphs; where most part with
    // one, the least such gap is the spacing between paragraphs and only more is empty ones.
    const float gap = paragraph_spacing(line);
    const float count = std::round((excess - gap) / empty_height(a, b).value_or(line + gap));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
  }

  void emit(std::string_view text) { sink.append(text); }

  void start_paragraph(const Line& line, std::size_t empties) {
    if (lines_out > 0) emit("\n");
    for (std::size_t k = 0; k < empties; ++k) emit("\n");
    emit(line.text);
    ++lines_out;
  }

  void join(const Line& a, const Line& b) {
    const bool cjk_end = is_cjk(a.last);
    const bool cjk_start = is_cjk(b.first);
    if (is_hyphen(a.last) && a.before_last != 0 && !is_blank(a.before_last) &&
        !is_cjk(a.before_last)) {
      // The hyphen belongs to the word ("well-" + "founded"); it stays, and no blank follows.
    } else if (cjk_end && cjk_start) {
      // CJK lines break between any two characters; a space drawn at the end is the layout's.
    } else if (!cjk_end && !cjk_start) {
      emit(" ");
    } else if (a.trailing_space || (!cjk_end && a.last < 0x80 && !is_latin_alnum(a.last))) {
      // Latin text before CJK text ends with a space the page still draws, or with punctuation,
      // after which writers put one.
      emit(" ");
    }
    emit(b.text);
  }

  // Empty paragraphs by a table: the table's rows follow the paragraphs, so those above it and
  // those below it stand together before the paragraph after it.
  std::size_t empties_by_table(const Line& above, const Line& below) const {
    const auto excess = extra_gap(above, below);
    if (!excess || *excess <= kExtraGap * std::max(above.size, below.size)) return 0;
    return empty_paragraphs(above, below, *excess);
  }

  void flow(Line&& line, bool same_page) {
    if (!line.row.empty()) {
      if (last && same_page && !last_row) table_empties += empties_by_table(*last, line);
      last_row = line;
      last.reset();
      if (!tables_full && tables.size() + line.row.size() + 1 <= kMaxHeldTableBytes) {
        if (!tables.empty()) tables.push_back('\n');
        tables += line.row;
        return;
      }
      tables_full = true;
      Line in_place = line;
      in_place.text = line.row;
      start_paragraph(in_place, 0);
      return;
    }
    bool opens = true;  // the line starts a paragraph
    if (last) {
      const Line& a = *last;
      bool new_paragraph = !continues_without_gap(a, line) || after_indented_first_line(a, line);
      std::size_t empties = 0;
      if (same_page) {
        const float em = std::max(a.size, line.size);
        const auto excess = extra_gap(a, line);
        if (line.baseline <= a.baseline) new_paragraph = true;
        if (excess && *excess > kExtraGap * em) {
          new_paragraph = true;
          empties = empty_paragraphs(a, line, *excess);
        }
      }
      if (!same_page && new_paragraph) empties = empties_at_page_break(&a, line);
      if (new_paragraph) {
        start_paragraph(line, empties);
      } else {
        join(a, line);
        opens = false;
      }
    } else if (last_row && same_page) {
      start_paragraph(line, table_empties + empties_by_table(*last_row, line));
    } else {
      start_paragraph(line, same_page ? 0 : empties_at_page_break(nullptr, line));
    }
    last_row.reset();
    table_empties = 0;
    last = std::move(line);
    last_opens = opens;
  }

  // A paragraph's indented first line is followed at the margin by the next one; a line indented
  // as far begins a paragraph of its own.
  bool after_indented_first_line(const Line& a, const Line& b) const {
    const float em = std::max(a.size, b.size);
    return last_opens && a.x0 > left_edge + kIndent * em &&
           std::fabs(b.x0 - a.x0) < kColumnTolerance * em;
  }

  void release_held(const std::vector<EdgeLine>* next_edges) {
    if (!held) return;
    HeldPage& page = *held;
    for (std::size_t k = 0; k < page.edge_index.size(); ++k) {
      Line& line = page.lines[page.edge_index[k]];
      const EdgeLine& edge = page.edges[k];
      const bool first_or_last =
          page.edge_index[k] == 0 || page.edge_index[k] + 1 == page.lines.size();
      const bool page_number = first_or_last && looks_like_page_number(line.text);
      line.running = page_number || repeats_on(edge, edges_before_held) ||
                     (next_edges != nullptr && repeats_on(edge, *next_edges));
      // Only a page number differs from page to page by its place alone; any other running
      // line's text is kept.
      if (line.running && !page_number && !looks_like_page_number(line.text) &&
          running_seen.insert(line.text).second) {
        running_texts.push_back(line.text);
      }
    }
    find_tables(page.lines);
    learn(page.lines);
    note_edges(page.lines);
    learn_pitch(page.lines);
    bool first = true;
    for (Line& line : page.lines) {
      if (line.running) continue;
      flow(std::move(line), !first);
      first = false;
    }
    edges_before_held = std::move(page.edges);
    held.reset();
  }
};

PdfTextAssembler::PdfTextAssembler(TextSink& sink) : state_(std::make_unique<State>(sink)) {}

PdfTextAssembler::~PdfTextAssembler() = default;

void PdfTextAssembler::add_page(PdfPageGlyphs& page) {
  HeldPage next;
  next.lines = make_lines(page, state_->draws_spaces);
  next.height = page.height;
  find_edges(next);
  state_->note_edges_ahead(next);
  state_->release_held(&next.edges);
  state_->held = std::move(next);
}

void PdfTextAssembler::finish() {
  State& s = *state_;
  s.release_held(nullptr);
  if (!s.tables.empty()) {
    if (s.lines_out > 0) s.emit("\n");
    s.emit(s.tables);
    s.tables.clear();
    ++s.lines_out;
  }
  for (const std::string& text : s.running_texts) {
    if (s.lines_out > 0) s.emit("\n");
    s.emit(text);
    ++s.lines_out;
  }
  s.running_texts.clear();
}

}  // namespace dedup::doctext
