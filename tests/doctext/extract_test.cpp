// The extractor chosen by extension, and one text read alike from its DOCX and its PDF.
#include "doctext/extract.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dedup::doctext
