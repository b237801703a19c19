// DOCX text: body paragraphs, then body tables, what a reader sees of each, and damaged packages.
#include "doctext/docx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "doctext/extract.h"
#include "tests/support/doc_builders.h"
#include "tests/support/temp_dir.h"

namespace dedup::doctext {
namespace {

using dedup::testing::TempDir;
using dedup::testing::word_document_xml;
using dedup::testing::word_paragraph;
using dedup::testing::word_table;
using dedup::testing::write_docx;
using dedup::testing::write_zip;

std::optional<std::string> docx_text(const std::string& body_xml) {
  const TempDir dir;
  const std::string path = dir.at("doc.docx");
  write_docx(path, word_document_xml(body_xml));
  return extract_text_docx(path);
}

TEST(ExtractTextDocx, TableRowsFollowTheBodyParagraphs) {
  EXPECT_EQ(docx_text(word_table({{"a", "b"}, {"c", "d"}}) + word_paragraph("")), "\na\tb\nc\td");
  EXPECT_EQ(docx_text(word_paragraph("first") + word_table({{"x"}}) + word_paragraph("文档")),
            "first\n文档\nx");
}

TEST(ExtractTextDocx, EmptyBodyGivesEmptyText) { EXPECT_EQ(docx_text(""), ""); }

// Headers and footers tell documents apart: their lines follow the text once each, headers
// first, as a PDF export shows its running lines; page numbers, which tell nothing, stay out.
TEST(ExtractTextDocx, HeaderAndFooterLinesFollowTheTextOncePageNumbersAside) {
  const auto margin = [](const char* root, const std::string& paragraphs) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:)") + root +
           R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)" +
           paragraphs + "</w:" + root + ">";
  };
  const auto text_of = [&](const std::string& header, const std::string& footer) {
    const TempDir dir;
    const std::string path = dir.at("doc.docx");
    std::vector<dedup::testing::ZipMember> members = {
        {"word/document.xml", word_document_xml(word_paragraph("正文") + word_table({{"a", "b"}}))},
        {"word/footer1.xml", margin("ftr", word_paragraph(footer) + word_paragraph("第 1 页"))},
        {"word/header2.xml", margin("hdr", word_paragraph("  ") + word_paragraph(header))},
        {"word/header1.xml", margin("hdr", word_paragraph(header))}};
    write_zip(path, members);
    return extract_text_docx(path);
  };
  const auto draft = text_of("合同草稿（内部讨论稿）", "甲方：北京分公司");
  EXPECT_EQ(draft, "正文\na\tb\n合同草稿（内部讨论稿）\n甲方：北京分公司");
  EXPECT_NE(text_of("合同定稿（签署版）", "甲方：北京分公司"), draft);
  EXPECT_NE(text_of("合同草稿（内部讨论稿）", "甲方：上海分公司"), draft);
  // A document without headers or footers gives its body alone, empty last paragraphs and all.
  EXPECT_EQ(docx_text(word_paragraph("正文") + word_paragraph("")), "正文\n");
  // Header lines follow the last line of text, as in a PDF, where empty paragraphs at the very end
  // show nothing.
  const TempDir dir;
  write_zip(dir.at("a.docx"),
            {{"word/document.xml", word_document_xml(word_paragraph("正文") + word_paragraph("") +
                                                     word_paragraph(""))},
             {"word/header1.xml", margin("hdr", word_paragraph("页眉"))}});
  EXPECT_EQ(extract_text_docx(dir.at("a.docx")), "正文\n页眉");
}

TEST(ExtractTextDocx, AssemblesWhatAReaderSees) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {"runs, tabs and breaks",
       R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>)"
       R"(<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:tab/><w:t xml:space="preserve"> b </w:t></w:r>)"
       R"(<w:r><w:br/><w:t>c</w:t><w:cr/><w:t>d&amp;&lt;</w:t><w:noBreakHyphen/></w:r>)"
       R"(<w:r><w:t>x</w:t></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r><w:r><w:t>y</w:t></w:r></w:p>)",
       "a\t b \nc\nd&<-x y"},
      {"field result without its instruction",
       R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>)"
       R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>7</w:t></w:r>)"
       R"(<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)",
       "7"},
      {"insertions kept, deletions left out",
       R"(<w:p><w:ins><w:r><w:t>new</w:t></w:r></w:ins><w:del><w:r><w:delText>old</w:delText></w:r></w:del>)"
       R"(<w:hyperlink><w:r><w:t>!</w:t></w:r></w:hyperlink></w:p>)",
       "new!"},
      {"a cell's paragraphs and nested table in reading order",
       R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>p1</w:t></w:r></w:p>)" + word_table({{"n1", "n2"}}) +
           R"(<w:p><w:r><w:t>p2</w:t></w:r></w:p></w:tc>)" +
           R"(<w:tc><w:p/></w:tc><w:tc><w:p><w:r><w:t>z</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)",
       "p1\nn1\tn2\np2\t\tz"},
      {"text box once, on its own line",
       R"(<w:p><w:r><w:t>before</w:t></w:r><w:r><mc:AlternateContent xmlns:mc="urn:mc">)"
       R"(<mc:Choice Requires="wps"><w:drawing><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p>)"
       R"(</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent><w:p><w:r>)"
       R"(<w:t>box</w:t></w:r></w:p></w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent>)"
       R"(</w:r><w:r><w:t>after</w:t></w:r></w:p>)",
       "before\nbox\nafter"},
      {"paragraphs of body-level content controls are not the body's own",
       R"(<w:sdt><w:sdtContent><w:p><w:r><w:t>toc</w:t></w:r></w:p></w:sdtContent></w:sdt>)" +
           word_paragraph("own"),
       "own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(docx_text(c.body), std::optional<std::string>(c.text));
  }
}

TEST(ExtractTextDocx, ReadsTheNamespaceUnderAnyPrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(<x:document xmlns:x="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
       R"(<x:body><x:p><x:r><x:t>one</x:t></x:r></x:p><w:p><w:r><w:t>other</w:t></w:r></w:p>)"
       R"(</x:body></x:document>)",
       "one"},
      {R"(<document xmlns="http://purl.oclc.org/ooxml/wordprocessingml/main"><body><p><r><t>a</t>)"
       R"(</r><mc:AlternateContent xmlns:mc="urn:mc"><mc:Choice><r><t>b</t></r></mc:Choice>)"
       R"(<mc:Fallback><r><t>c</t></r></mc:Fallback></mc:AlternateContent></p></body></document>)",
       "ab"},
  };
  for (auto [xml, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(docx_text_from_document_xml(xml), text);
  }
}

TEST(ExtractTextDocx, NoneForAnythingThatIsNotAReadableDocx) {
  const TempDir dir;
  const std::string good = word_document_xml(word_paragraph("text"));
  const std::string package = dedup::testing::docx_bytes(good);
  // A DTD may only follow the XML declaration, so the bomb goes between it and the root.
  const std::string declaration = good.substr(0, good.find("<w:document"));
  const std::string bomb =
      declaration +
      R"(<!DOCTYPE w:document [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">)"
      R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]>)" +
      word_document_xml(R"(<w:p><w:r><w:t>&c;</w:t></w:r></w:p>)").substr(declaration.size());

  struct Case {
    const char* name;
    std::string path;
  };
  std::filesystem::create_directories(dir.at("folder.docx"));
  const auto zip_with = [&](const char* file, const std::string& document) {
    write_zip(dir.at(file), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document}});
    return dir.at(file);
  };
  const Case cases[] = {
      {"missing file", dir.at("missing.docx")},
      {"folder", dir.at("folder.docx")},
      {"not a zip", dir.write("text.docx", "just text")},
      {"empty file", dir.write("empty.docx", "")},
      {"truncated zip", dir.write("cut.docx", package.substr(0, package.size() / 2))},
      {"damaged member data", dir.write("crc.docx",
                                        [&] {
                                          std::string bad = package;
                                          const auto at = bad.find("word/document.xml") +
                                                          40;  // inside the deflated data
                                          bad[at] = static_cast<char>(bad[at] ^ 0x55);
                                          return bad;
                                        }())},
      {"no document part",
       [&] {
         write_zip(dir.at("nopart.docx"), {{"word/other.xml", good}});
         return dir.at("nopart.docx");
       }()},
      {"malformed XML", zip_with("bad.docx", good.substr(0, good.size() - 20))},
      {"not a word document", zip_with("html.docx", "<html><body><p>x</p></body></html>")},
      {"no body",
       zip_with(
           "nobody.docx",
           declaration +
               R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)")},
      {"entity bomb", zip_with("bomb.docx", bomb)},
      {"nesting too deep to walk", zip_with("deep.docx", word_document_xml([] {
                                              std::string open, close;
                                              for (int i = 0; i < 100000; ++i) {
                                                open += "<w:hyperlink>";
                                                close += "</w:hyperlink>";
                                              }
                                              return "<w:p>" + open + "<w:r><w:t>x</w:t></w:r>" +
                                                     close + "</w:p>";
                                            }()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_text_docx(c.path), std::nullopt);
  }
}

TEST(ExtractTextDocx, NoneWhenTheDocumentPartInflatesBeyondTheCap) {
  // The cap is a parameter so that a part several read blocks long shows it on either side.
  const TempDir dir;
  std::string part = word_document_xml(word_paragraph("x"));
  part.insert(part.find("<w:body>"), 3 * kDocxReadBlock, ' ');  // blanks between tags: no text
  write_zip(dir.at("big.docx"), {{"word/document.xml", part}});
  const std::string zip = dir.read("big.docx");
  struct Case {
    std::size_t cap;
    std::optional<std::string> text;
  };
  for (const Case& c : {Case{part.size(), "x"}, Case{part.size() - 1, std::nullopt},
                        Case{kDocxReadBlock, std::nullopt}}) {
    SCOPED_TRACE(c.cap);
    EXPECT_EQ(docx_text_from_zip_bytes(zip, c.cap), c.text);
  }
  EXPECT_EQ(extract_text_docx(dir.at("big.docx")), "x");  // the real cap is far above
}

}  // namespace
}  // namespace dedup::doctext

namespace dedup::doctext {
namespace {

// Hands the text on in pieces and counts them, to show it never had to stand whole in one place.
class CountingSink : public TextSink {
 public:
  void append(std::string_view piece) override {
    text += piece;
    ++pieces;
    largest = std::max(largest, piece.size());
  }
  void restart() override { text.clear(); }
  std::string text;
  std::size_t pieces = 0;
  std::size_t largest = 0;
};

// Paragraphs go on as they come; tables' rows are kept and follow them, and rows beyond what is
// kept are read again from the archive: the text is the same either way.
TEST(StreamTextDocx, RowsBeyondWhatIsKeptAreReadAgainAndStillFollowTheParagraphs) {
  for (const std::size_t rows : {std::size_t{3}, std::size_t{6000}}) {
    SCOPED_TRACE(rows);
    const std::string cell(900, 'x');
    std::vector<std::vector<std::string>> table;
    std::string expected_rows;
    for (std::size_t r = 0; r < rows; ++r) {
      table.push_back({"r" + std::to_string(r), cell});
      expected_rows += (r ? "\n" : "") + ("r" + std::to_string(r)) + "\t" + cell;
    }
    std::string body = word_paragraph("开头");
    body += word_table(table);
    body += word_paragraph(std::string(200000, 'p'));
    const std::string expected = "开头\n" + std::string(200000, 'p') + "\n" + expected_rows;

    const TempDir dir;
    write_docx(dir.at("big.docx"), word_document_xml(body));
    CountingSink sink;
    ASSERT_TRUE(stream_text_docx(dir.at("big.docx"), sink));
    EXPECT_TRUE(sink.text == expected);  // not printed: megabytes long
    EXPECT_LT(sink.largest, std::size_t{5} << 20);
    EXPECT_EQ(docx_text_from_document_xml(word_document_xml(body), 4096), expected);
  }
}

}  // namespace
}  // namespace dedup::doctext
