/*
 * Looks for runs of two or more neighbouring lines that have at least two cells each and are not
 * running lines, and judges each run as a whole. Cell starts are grouped into columns, cells are
 * matched to their nearest column, and only when all rows fit is the tab-joined text written to
 * each line's row. One misfit leaves the whole run as it was.
 */
#include "doctext/pdf_tables.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "doctext/pdf_layout_tolerances.h"

namespace dedup::doctext::pdf_layout {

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
        // Distance is measured from the column's first start, not from the last one added, so slow
        // drift cannot stretch a column: with a limit of 3, starts 50, 52 and 54 give columns at
        // 50 and 54.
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
          // Columns must strictly rise along a row, so a row adds at most one to a column's count.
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
          // A column without a cell stays empty but keeps its tab: "a" and "c" in the outer two of
          // three columns are joined by two tabs.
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

}  // namespace dedup::doctext::pdf_layout
