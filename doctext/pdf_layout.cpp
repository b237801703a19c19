// Paragraph assembly of PDF text from positioned characters, one page at a time. A page is held
// back until the next one is read: only then is it known which of its top and foot lines run on
// its neighbours, and where the next page begins, which a paragraph running over the break needs.
#include "doctext/pdf_layout.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "doctext/page_number.h"
#include "doctext/pdf_lines.h"
#include "doctext/pdf_page_measures.h"
#include "doctext/pdf_paragraph_flow.h"
#include "doctext/pdf_running_lines.h"
#include "doctext/pdf_tables.h"

namespace dedup::doctext {

using pdf_layout::EdgeLine;
using pdf_layout::HeldPage;
using pdf_layout::Line;

struct PdfTextAssembler::State {
  explicit State(TextSink& sink) : paragraphs(sink, measures) {}

  pdf_layout::PageMeasures measures;
  pdf_layout::ParagraphFlow paragraphs;
  std::optional<HeldPage> held;
  std::vector<EdgeLine> edges_before_held;
  /// The distinct texts of running headers and footers, in the order first met. They take no part
  /// in the paragraphs they would break up, yet they tell documents apart ("合同草稿" against
  /// "合同定稿" on every page), so each stands once at the end of the text.
  std::vector<std::string> running_texts;
  std::unordered_set<std::string> running_seen;

  // The page after the held one tells where text begins and ends before it is read out, so that
  // the held page's first line is measured against it too. Which of its lines run on every page
  // is not settled yet: those repeated on the held page, and page numbers, are left out.
  void note_edges_ahead(HeldPage& page) {
    for (std::size_t k = 0; k < page.edge_index.size(); ++k) {
      Line& line = page.lines[page.edge_index[k]];
      const bool first_or_last =
          page.edge_index[k] == 0 || page.edge_index[k] + 1 == page.lines.size();
      line.running = (held && pdf_layout::repeats_on(page.edges[k], held->edges)) ||
                     (first_or_last && looks_like_page_number(line.text));
    }
    measures.note_edges(page.lines);
    for (const std::size_t i : page.edge_index) page.lines[i].running = false;
  }

  // Reads out the held page, now that the pages on both sides of it (`next_edges`: none after the
  // last page) show which of its edge lines run.
  void release_held(const std::vector<EdgeLine>* next_edges) {
    if (!held) return;
    HeldPage& page = *held;
    for (std::size_t k = 0; k < page.edge_index.size(); ++k) {
      Line& line = page.lines[page.edge_index[k]];
      const EdgeLine& edge = page.edges[k];
      const bool first_or_last =
          page.edge_index[k] == 0 || page.edge_index[k] + 1 == page.lines.size();
      const bool page_number = first_or_last && looks_like_page_number(line.text);
      line.running = page_number || pdf_layout::repeats_on(edge, edges_before_held) ||
                     (next_edges != nullptr && pdf_layout::repeats_on(edge, *next_edges));
      // Only a page number differs from page to page by its place alone; any other running
      // line's text is kept.
      if (line.running && !page_number && !looks_like_page_number(line.text) &&
          running_seen.insert(line.text).second) {
        running_texts.push_back(line.text);
      }
    }
    pdf_layout::find_tables(page.lines);
    measures.learn(page.lines);
    measures.note_edges(page.lines);
    measures.learn_pitch(page.lines);
    bool first = true;
    for (Line& line : page.lines) {
      if (line.running) continue;
      paragraphs.flow(std::move(line), !first);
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
  next.lines = pdf_layout::make_lines(page, state_->measures.draws_spaces);
  next.height = page.height;
  pdf_layout::find_edges(next);
  state_->note_edges_ahead(next);
  state_->release_held(&next.edges);
  state_->held = std::move(next);
}

void PdfTextAssembler::finish() {
  State& s = *state_;
  s.release_held(nullptr);
  s.paragraphs.finish(s.running_texts);
  s.running_texts.clear();
}

}  // namespace dedup::doctext
