// The extractor chosen by extension, and one text read alike from its DOCX and its PDF.
#include "doctext/extract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/doc_builders.h"
#include "tests/support/temp_dir.h"

namespace dedup::doctext {
namespace {

using dedup::testing::TempDir;

// Lines without their trailing blanks, blank lines at either end dropped.
std::string trimmed_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

TEST(ExtractText, ChoosesTheExtractorByLowerCasedExtension) {
  const TempDir dir;
  const std::string docx = dir.at("a.DocX");
  dedup::testing::write_docx(
      docx, dedup::testing::word_document_xml(dedup::testing::word_paragraph("from docx")));
  struct Case {
    std::string path;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {dir.write("a.TXT", "from txt"), "from txt"},
      {docx, "from docx"},
      {dir.write("a.log", "not read"), std::nullopt},
      {dir.write("txt", "no extension"), std::nullopt},
      {dir.write(".txt", "a hidden name, no extension"), std::nullopt},
      {dir.write("a.txt.bak", "x"), std::nullopt},
      {std::string(DEDUP_FIXTURES_DIR) + "/no_text.pdf", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extract_text(c.path), c.text);
    EXPECT_EQ(has_text_extension(c.path), c.text.has_value());
  }
}

TEST(ExtractText, DocxAndPdfOfOneTextAgreeLineByLine) {
  const TempDir dir;
  const std::string docx = dir.at("same.docx");
  dedup::testing::write_docx(docx, dedup::testing::word_document_xml(
                                       dedup::testing::word_paragraph("文档去重测试") +
                                       dedup::testing::word_paragraph("第二行：重复的文件")));
  const auto from_docx = extract_text(docx);
  const auto from_pdf = extract_text(std::string(DEDUP_FIXTURES_DIR) + "/chinese.pdf");
  ASSERT_TRUE(from_docx.has_value());
  ASSERT_TRUE(from_pdf.has_value());
  EXPECT_EQ(*from_docx, "文档去重测试\n第二行：重复的文件");
  EXPECT_EQ(trimmed_lines(*from_pdf), *from_docx);
}

// Text taken from bytes already read is the text a file of those bytes gives: every kind, and
// files that are broken, empty or of no document kind.
TEST(ExtractText, FromBytesGivesWhatTheFileGives) {
  const TempDir dir;
  const std::string fixtures = DEDUP_FIXTURES_DIR;
  std::vector<std::string> paths = {
      dir.write("utf8.txt", "第一行\r\n第二行\rthird"),
      dir.write("gbk.TXT", "\xC4\xEA\xB6\xC8\xB1\xA8\xB8\xE6"),
      dir.write("bom.txt", "\xEF\xBB\xBFwith mark"),
      dir.write("empty.txt", ""),
      dir.write("empty.docx", ""),
      dir.write("not_a_zip.docx", "PK but not really"),
      dir.write("empty.pdf", ""),
      dir.write("junk.pdf", "%PDF-1.4 nothing else"),
      dir.write("a.bin", "bytes"),
  };
  const std::string docx = dir.at("table.DOCX");
  dedup::testing::write_docx(docx, dedup::testing::word_document_xml(
                                       dedup::testing::word_paragraph("段落") +
                                       dedup::testing::word_table({{"a", "b"}, {"c", "d"}})));
  paths.push_back(docx);
  const std::string no_document = dir.at("no_document.docx");
  dedup::testing::write_zip(no_document, {{"word/other.xml", "<x/>"}});
  paths.push_back(no_document);
  for (const char* pdf : {"latin.pdf", "chinese.pdf", "no_text.pdf", "truncated.pdf",
                          "encrypted.pdf", "missing_page.pdf", "page_count_lie.pdf",
                          "self_reference.pdf"}) {
    paths.push_back(fixtures + "/" + pdf);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(extract_text_of_bytes(path, bytes), extract_text(path));
  }
}

}  // namespace
}  // namespace dedup::doctext
