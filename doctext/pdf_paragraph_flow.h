// The text of a PDF's body lines, handed out as paragraphs: a line joins its paragraph or starts
// the next one, with the empty paragraphs the page shows before it; table rows are held back to
// follow all the paragraphs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "doctext/pdf_lines.h"
#include "doctext/pdf_page_measures.h"
#include "doctext/text_sink.h"

namespace dedup::doctext::pdf_layout {

class ParagraphFlow {
 public:
  /// Judges lines by `measures`, which the caller keeps learning from the pages as they come.
  ParagraphFlow(TextSink& sink, const PageMeasures& measures) : sink_(sink), measures_(measures) {}

  /// The next body line or table row; `same_page` unless it is the first of its page.
  void flow(Line&& line, bool same_page);
  /// After the last line: the held table rows, then `closing_texts`, each as a paragraph.
  void finish(const std::vector<std::string>& closing_texts);

 private:
  void emit(std::string_view text) { sink_.append(text); }
  void start_paragraph(const Line& line, std::size_t empties);
  void join(const Line& a, const Line& b);
  bool after_indented_first_line(const Line& a, const Line& b) const;

  TextSink& sink_;
  const PageMeasures& measures_;
  std::optional<Line> last_;      // the open paragraph's last line
  std::optional<Line> last_row_;  // the last row of a table just read
  std::size_t table_empties_ = 0;  // empty paragraphs seen above that table
  bool last_opens_ = false;      // that line is also the paragraph's first
  std::size_t lines_out_ = 0;    // paragraphs and rows handed out
  std::string tables_;
  bool tables_full_ = false;
};

}  // namespace dedup::doctext::pdf_layout
