// Tables in a PDF page's lines: rows of cells that stand in shared columns.
#pragma once

#include <vector>

#include "doctext/pdf_lines.h"

namespace dedup::doctext::pdf_layout {

/// Rows of a table: two or more lines in a row with cells parted by wide gaps whose cells start in
/// shared columns. Sets each row's tab-joined text.
void find_tables(std::vector<Line>& lines);

}  // namespace dedup::doctext::pdf_layout
