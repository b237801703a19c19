// Paragraph assembly of PDF text: synthetic pages of positioned characters, and LibreOffice exports
// of our own DOCX files whose PDF text must equal their DOCX text.
#include "doctext/pdf_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "doctext/decode.h"
#include "doctext/extract.h"

namespace dedup::doctext {
namespace {

// A page written line by line in a fixed-pitch font: every character is `size` points high and
// advances by `advance` ems (CJK characters by one em); a blank advances as a space does and is
// drawn as one.
class PageBuilder {
 public:
  explicit PageBuilder(float height = 842) { page_.height = height; }

  // `widening`: room added after every blank, as justification adds it.
  PageBuilder& line(float x, float baseline, std::u32string_view text, float size = 10,
                    float widening = 0) {
    float pen = x;
    for (const char32_t c : text) {
      const float width = (c >= 0x2E80 ? 1.0F : 0.5F) * size;
      page_.glyphs.push_back(PdfGlyph{c, pen, pen + width, baseline, size});
      pen += width + (c == ' ' ? widening : 0);
    }
    return *this;
  }

  PdfPageGlyphs& page() { return page_; }

 private:
  PdfPageGlyphs page_;
};

std::string assemble(std::vector<PageBuilder> pages) {
  StringSink sink;
  PdfTextAssembler assembler(sink);
  for (auto& p : pages) assembler.add_page(p.page());
  assembler.finish();
  return sink.text();
}

// Lines of 10-point text, 12 points apart, with the right margin at x = 300 (set by full lines).
constexpr float kLeft = 50;
constexpr float kPitch = 12;

TEST(PdfTextAssembler, JoinsLinesByWhatThePageShows) {
  struct Case {
    const char* why;
    std::vector<PageBuilder> pages;
    std::string text;
  };
  // 50 Latin characters of 5 points fill a line from 50 to 300.
  const std::u32string full = U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj";
  const std::u32string cjk_full = U"一二三四五六七八九十一二三四五六七八九十一二三四五";  // 25 ems
  Case cases[] = {
      {"a wrapped Latin paragraph joins with one blank",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, full).line(kLeft, 124, U"end.")},
       std::string(full.begin(), full.end()) + " " + std::string(full.begin(), full.end()) +
           " end."},
      {"a hyphen at a line's end stays and no blank follows",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii well-")
            .line(kLeft, 124, U"founded.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj aaaa bbbb cccc dddd eeee ffff gggg hhhh "
       "iiii well-founded."},
      {"CJK lines join without a blank",
       {PageBuilder().line(kLeft, 100, cjk_full).line(kLeft, 112, U"六七。")},
       "一二三四五六七八九十一二三四五六七八九十一二三四五六七。"},
      {"a line that ends short of the margin ends its paragraph",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, U"short.").line(kLeft, 124, full)},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj short.\n"
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj"},
      {"an indented first line starts a paragraph",
       {PageBuilder().line(kLeft, 100, full).line(kLeft + 20, 112, U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii j")
            .line(kLeft, 124, full)},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj\n"
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii j aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii "
       "jjjjj"},
      {"a typed bullet starts a paragraph even after a full line",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, U"● item").line(kLeft, 124, full)},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj\n● item\n"
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj"},
      {"where paragraphs part without a gap, a gap of two more lines is two empty paragraphs",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, U"one.").line(kLeft, 124, U"two.")
            .line(kLeft, 136 + 2 * kPitch, full).line(kLeft, 148 + 2 * kPitch, U"three.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj one.\ntwo.\n\n\n"
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj three."},
      {"a paragraph runs on over a page break; a lone number at the foot is a page number",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, full).line(170, 800, U"1"),
        PageBuilder().line(kLeft, 100, U"end.").line(170, 800, U"2")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj "
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj end."},
      {"a paragraph's last word alone at the foot of a page is no page number",
       {PageBuilder().line(kLeft, 720, full).line(kLeft, 732, full).line(kLeft, 744, U"98607.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj "
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj 98607."},
      {"a running header repeats at one place on every page and stands once at the end",
       {PageBuilder().line(kLeft, 40, U"Annual report").line(kLeft, 200, full)
            .line(kLeft, 212, U"first."),
        PageBuilder().line(kLeft, 40, U"Annual report").line(kLeft, 300, full)
            .line(kLeft, 312, U"second.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj first.\n"
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj second.\nAnnual report"},
      {"table rows follow the paragraphs, cells joined by tabs",
       {PageBuilder().line(kLeft, 100, U"before.")
            .line(kLeft, 120, U"Name").line(150, 120, U"Count")
            .line(kLeft, 140, U"alpha").line(150, 140, U"12")
            .line(kLeft, 160, U"after.")},
       "before.\nafter.\nName\tCount\nalpha\t12"},
      {"empty paragraphs above and below a table stand before the paragraph after it",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, U"before.")
            .line(kLeft, 136, U"Name").line(150, 136, U"Count")
            .line(kLeft, 148, U"alpha").line(150, 148, U"12")
            .line(kLeft, 172, U"after.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj before.\n\n\nafter.\nName\tCount\n"
       "alpha\t12"},
      {"signature lines set to the right are paragraphs of their own",
       {PageBuilder().line(kLeft, 100, full).line(kLeft, 112, U"end.")
            .line(240, 124, U"Signed: ____").line(250, 136, U"Date: 2024")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj end.\nSigned: ____\nDate: 2024"},
      {"a Latin line stands closer under a CJK line than a CJK line under a Latin one",
       {PageBuilder().line(kLeft, 100, cjk_full).line(kLeft, 113, full).line(kLeft, 130, cjk_full)
            .line(kLeft, 143, full).line(kLeft, 160, U"六七。")},
       "一二三四五六七八九十一二三四五六七八九十一二三四五aaaa bbbb cccc dddd eeee ffff gggg hhhh "
       "iiii jjjjj一二三四五六七八九十一二三四五六七八九十一二三四五aaaa bbbb cccc dddd eeee ffff "
       "gggg hhhh iiii jjjjj六七。"},
      {"a Latin line that wraps draws its blank at the end and goes on",
       {PageBuilder().line(kLeft, 100, full + U" ").line(kLeft, 112, U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii ")
            .line(kLeft, 124, U"kkkkkkkkkk end.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj aaaa bbbb cccc dddd eeee ffff gggg hhhh "
       "iiii kkkkkkkkkk end."},
      {"a Latin line without its blank at the end, with room for it, ends its paragraph",
       {PageBuilder().line(kLeft, 100, full + U" ").line(kLeft, 112, U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii")
            .line(kLeft, 124, U"kkkkkkkkkk end.")},
       "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj aaaa bbbb cccc dddd eeee ffff gggg hhhh "
       "iiii\nkkkkkkkkkk end."},
      {"wide gaps that do not line up in columns are prose, not a table",
       {PageBuilder().line(kLeft, 100, U"aaaa").line(150, 100, U"bbbb")
            .line(kLeft, 112, U"cc").line(200, 112, U"dddd")},
       "aaaa bbbb\ncc dddd"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(assemble(std::move(c.pages)), c.text);
  }
}

// Justified text: every line that goes on in its paragraph is widened to reach the margin, so one
// that stops short of it, even by less than the next word, is a paragraph's last line. Lines that
// fill the measure unwidened show no justification, and the same page then reads as ragged.
TEST(PdfTextAssembler, AJustifiedLineShortOfTheMarginEndsItsParagraph) {
  // 46 characters of 5 points and 8 blanks widened by 2.5 points: from 50 to 300.
  const std::u32string widened = U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiiiii";
  const std::u32string full = U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj";
  const std::u32string almost = U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjj";  // 5 short
  for (const bool justified : {true, false}) {
    SCOPED_TRACE(justified ? "justified" : "unwidened");
    const std::u32string& body = justified ? widened : full;
    std::string expected;
    PageBuilder page;
    float y = 100;
    for (int paragraph = 0; paragraph < 2; ++paragraph) {
      if (paragraph > 0) expected += justified ? "\n" : " ";
      // A line that wraps at a blank draws it at its end, in the margin or short of it.
      for (int k = 0; k < 6; ++k, y += kPitch) {
        page.line(kLeft, y, body + U" ", 10, justified ? 2.5F : 0);
        expected += std::string(body.begin(), body.end()) + " ";
      }
      page.line(kLeft, y, justified || paragraph > 0 ? almost : almost + U" ");
      expected += std::string(almost.begin(), almost.end());
      y += kPitch;
    }
    EXPECT_EQ(assemble({page}), expected);
  }
}

// Empty paragraphs at a page break leave no gap between two lines of one page: those at the foot
// fill room where the next line would have fitted, as the lowest line of another page shows, and
// those at the top push the page's first line below where other pages begin.
TEST(PdfTextAssembler, EmptyParagraphsAtAPageBreakAreCountedFromThePageEdges) {
  const std::u32string full = U"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj ";
  constexpr float kTop = 110;
  constexpr float kLowest = 722;  // 52 lines from the top
  std::string full_text;
  for (int k = 0; k < 52; ++k) full_text += "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj ";
  struct Case {
    const char* why;
    float last_line;        // where page 2's paragraph ends
    float next_first_line;  // where page 3 begins
    std::string empties;
  };
  const Case cases[] = {
      {"a paragraph ending on the lowest line, the next page at the top: none", kLowest, kTop, ""},
      {"room for two more lines at the foot: two", kLowest - 2 * kPitch, kTop, "\n\n"},
      {"room for less than a line at the foot: none", kLowest - kPitch / 2, kTop, ""},
      {"the next page's first line two lines low: two", kLowest, kTop + 2 * kPitch, "\n\n"},
      {"one at the foot and one at the top", kLowest - kPitch, kTop + kPitch, "\n\n"},
      {"far below the top, something else stands there: none", kLowest, kTop + 20 * kPitch, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Page 1 is full and runs on into page 2, which shows the top and the foot of the text.
    PageBuilder first;
    for (float y = kTop; y <= kLowest; y += kPitch) first.line(kLeft, y, full);
    // Page 2: full lines down to "end." on `last_line`.
    PageBuilder second;
    std::string page_two;
    float y = c.last_line - kPitch;
    while (y - kPitch >= kTop) y -= kPitch;
    for (; y < c.last_line; y += kPitch) {
      second.line(kLeft, y, full);
      page_two += "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjjj ";
    }
    second.line(kLeft, c.last_line, U"end.");
    PageBuilder third;
    third.line(kLeft, c.next_first_line, U"next.");
    EXPECT_EQ(assemble({first, second, third}),
              full_text + page_two + "end.\n" + c.empties + "next.");
  }
}

TEST(PdfTextAssembler, BlanksWithinALineFollowGapsAndScripts) {
  struct Case {
    const char* why;
    std::vector<PdfGlyph> glyphs;
    std::string text;
  };
  // 10-point characters on one baseline; x positions given by hand.
  const auto g = [](char32_t c, float x0, float x1) { return PdfGlyph{c, x0, x1, 100, 10}; };
  Case cases[] = {
      {"a gap as wide as a space is a blank between Latin letters",
       {g('a', 50, 55), g('b', 58, 63)}, "a b"},
      {"kerning is no blank", {g('a', 50, 55), g('b', 55.5F, 60)}, "ab"},
      {"no blank between CJK characters, however wide the gap",
       {g(U'报', 50, 60), g(U'告', 64, 74)}, "报告"},
      {"a space drawn between CJK characters is one the writer typed",
       {g(U'分', 50, 60), g(' ', 60, 62.5F), g(U'研', 62.5F, 72.5F)}, "分 研"},
      {"where the document draws its spaces, a gap without one is no blank",
       {g('a', 50, 55), g(' ', 55, 58), g('b', 58, 63), g('c', 68, 73)}, "a bc"},
      {"the narrow gap a layout puts between CJK and Latin text is no blank",
       {g(U'据', 50, 60), g('1', 62, 67)}, "据1"},
      {"a space drawn over the end of a character marks no blank",
       {g(U'据', 50, 60), g(' ', 57, 59.5F), g(' ', 59.9F, 62.4F), g('1', 62, 67)}, "据1"},
      {"a gap clearly wider than the layout's own between CJK and Latin text is a blank",
       {g(U'明', 50, 60), g('r', 65, 70)}, "明 r"},
      {"after Latin punctuation a space drawn before CJK text is a blank",
       {g('.', 50, 53), g(' ', 53, 55.5F), g(U'报', 55.5F, 65.5F)}, ". 报"},
      {"the parts of a ligature drawn at one place keep their order",
       {g('f', 50, 58), g('i', 58, 58), g('n', 57.99F, 63)}, "fin"},
      {"a character drawn twice over itself counts once", {g('a', 50, 55), g('a', 50.1F, 55)}, "a"},
      {"text drawn out of order is read left to right",
       {g('c', 70, 75), g('d', 75, 80), g('a', 50, 55), g('b', 55, 60)}, "ab cd"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.why);
    PageBuilder page;
    page.page().glyphs = c.glyphs;
    EXPECT_EQ(assemble({page}), c.text);
  }
}

TEST(PdfTextAssembler, IgnoresBrokenGlyphsAndIsDeterministic) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  PageBuilder page;
  page.line(kLeft, 100, U"kept");
  page.page().glyphs.push_back(PdfGlyph{'x', nan, 10, 100, 10});
  page.page().glyphs.push_back(PdfGlyph{'y', 0, inf, 100, 10});
  page.page().glyphs.push_back(PdfGlyph{'z', 0, 5, 100, 0});
  page.page().glyphs.push_back(PdfGlyph{'w', 0, 5, nan, 10});
  const std::string first = assemble({page});
  EXPECT_EQ(first, "kept");
  EXPECT_EQ(assemble({page}), first);
  EXPECT_EQ(assemble({PageBuilder(), PageBuilder()}), "");
}

// Two documents whose bodies are equal but whose running header or footer differs are two
// documents: only page numbers, which differ by their place alone, leave the text.
TEST(PdfTextAssembler, RunningHeadersAndFootersTellDocumentsApartPageNumbersDoNot) {
  const auto document = [](std::u32string_view header, std::u32string_view footer,
                           bool numbered_from_ten) {
    std::vector<PageBuilder> pages;
    for (int n = 1; n <= 3; ++n) {
      std::u32string number = U"第 " + std::u32string(1, U'0' + n) + U" 页";
      if (numbered_from_ten) number = U"第 1" + std::u32string(1, U'0' + n) + U" 页";
      PageBuilder page;
      page.line(kLeft, 40, header).line(kLeft, 200, U"same body on every page.");
      page.line(kLeft, 780, footer).line(170, 800, number);
      pages.push_back(page);
    }
    return assemble(pages);
  };
  const std::string draft = document(U"合同草稿（内部讨论稿）", U"甲方：北京分公司", false);
  EXPECT_EQ(draft,
            "same body on every page. same body on every page. same body on every page.\n"
            "合同草稿（内部讨论稿）\n甲方：北京分公司");
  EXPECT_NE(document(U"合同定稿（签署版）", U"甲方：北京分公司", false), draft);
  EXPECT_NE(document(U"合同草稿（内部讨论稿）", U"甲方：上海分公司", false), draft);
  EXPECT_EQ(document(U"合同草稿（内部讨论稿）", U"甲方：北京分公司", true), draft);
}

// A font may map a glyph to a surrogate or beyond U+10FFFF; the text stays UTF-8, with U+FFFD.
TEST(PdfTextAssembler, CodesThatAreNoCharacterBecomeTheReplacementCharacter) {
  PageBuilder page;
  page.line(kLeft, 100, std::u32string{U'a', char32_t{0xD800}, U'b', char32_t{0x110000}, U'c'});
  const std::string text = assemble({page});
  EXPECT_TRUE(is_strict_utf8(text)) << text;
  EXPECT_EQ(text, "a\uFFFDb\uFFFDc");
}

std::string fixture(const std::string& name) {
  return std::string(DEDUP_FIXTURES_DIR) + "/" + name;
}

// The text-only rule's normalisation: trailing blanks of lines and blank lines at both ends go.
std::string normalised(std::string text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line + "\n";
    start = end + 1;
  }
  const auto first = out.find_first_not_of('\n');
  if (first == std::string::npos) return "";
  out = out.substr(first);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// LibreOffice exports of DOCX files of our own (tests/fixtures/make_layout_pdfs.py): each PDF's
// text is its DOCX's text.
TEST(ExtractTextPdf, ExportOfADocxGivesTheDocxText) {
  const char* const cases[] = {
      "layout_wrapped",     // wrapped lines, a hyphen at a line's end, an indented paragraph
      "layout_cjk",         // Chinese lines, and Chinese with a Latin word
      "layout_page_break",  // paragraphs over a page break, page numbers in the footer
      "layout_table",       // a table between two paragraphs
  };
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    const auto docx = extract_text_docx(fixture(std::string(name) + ".docx"));
    const auto pdf = extract_text_pdf(fixture(std::string(name) + ".pdf"));
    ASSERT_TRUE(docx.has_value());
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(normalised(*pdf), normalised(*docx));
  }
}

}  // namespace
}  // namespace dedup::doctext
