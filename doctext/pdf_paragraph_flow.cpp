#include "doctext/pdf_paragraph_flow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "doctext/pdf_char_classes.h"
#include "doctext/pdf_empty_paragraphs.h"
#include "doctext/pdf_layout.h"
#include "doctext/pdf_layout_tolerances.h"
#include "doctext/pdf_paragraph_breaks.h"

namespace dedup::doctext::pdf_layout {

void ParagraphFlow::start_paragraph(const Line& line, std::size_t empties) {
  if (lines_out_ > 0) emit("\n");
  for (std::size_t k = 0; k < empties; ++k) emit("\n");
  emit(line.text);
  ++lines_out_;
}

void ParagraphFlow::join(const Line& a, const Line& b) {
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

void ParagraphFlow::flow(Line&& line, bool same_page) {
  if (!line.row.empty()) {
    if (last_ && same_page && !last_row_) {
      table_empties_ += empties_by_table(measures_, *last_, line);
    }
    last_row_ = line;
    last_.reset();
    if (!tables_full_ && tables_.size() + line.row.size() + 1 <= kMaxHeldTableBytes) {
      if (!tables_.empty()) tables_.push_back('\n');
      tables_ += line.row;
      return;
    }
    tables_full_ = true;
    Line in_place = line;
    in_place.text = line.row;
    start_paragraph(in_place, 0);
    return;
  }
  bool opens = true;  // the line starts a paragraph
  if (last_) {
    const Line& a = *last_;
    bool new_paragraph =
        !continues_without_gap(measures_, a, line) || after_indented_first_line(a, line);
    std::size_t empties = 0;
    if (same_page) {
      const float em = std::max(a.size, line.size);
      const auto excess = measures_.extra_gap(a, line);
      if (line.baseline <= a.baseline) new_paragraph = true;
      if (excess && *excess > kExtraGap * em) {
        new_paragraph = true;
        empties = empty_paragraphs(measures_, a, line, *excess);
      }
    }
    if (!same_page && new_paragraph) empties = empties_at_page_break(measures_, &a, line);
    if (new_paragraph) {
      start_paragraph(line, empties);
    } else {
      join(a, line);
      opens = false;
    }
  } else if (last_row_ && same_page) {
    start_paragraph(line, table_empties_ + empties_by_table(measures_, *last_row_, line));
  } else {
    start_paragraph(line, same_page ? 0 : empties_at_page_break(measures_, nullptr, line));
  }
  last_row_.reset();
  table_empties_ = 0;
  last_ = std::move(line);
  last_opens_ = opens;
}

// A paragraph's indented first line is followed at the margin by the next one; a line indented
// as far begins a paragraph of its own.
bool ParagraphFlow::after_indented_first_line(const Line& a, const Line& b) const {
  const float em = std::max(a.size, b.size);
  return last_opens_ && a.x0 > measures_.left_edge + kIndent * em &&
         std::fabs(b.x0 - a.x0) < kColumnTolerance * em;
}

void ParagraphFlow::finish(const std::vector<std::string>& closing_texts) {
  if (!tables_.empty()) {
    if (lines_out_ > 0) emit("\n");
    emit(tables_);
    tables_.clear();
    ++lines_out_;
  }
  for (const std::string& text : closing_texts) {
    if (lines_out_ > 0) emit("\n");
    emit(text);
    ++lines_out_;
  }
}

}  // namespace dedup::doctext::pdf_layout
