// The same documents give the same text on every platform: a table of MD5s of each fixture's
// text, checked by the Linux and the Windows test runs alike, so that any byte that differs
// (a line end, a code page, a library built another way) fails one of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/md5.h"
#include "doctext/extract.h"
#include "doctext/pdf_backends.h"
#include "tests/support/doc_builders.h"
#include "tests/support/temp_dir.h"

namespace dedup::doctext {
namespace {

using dedup::testing::TempDir;

// A PDF of one page of Helvetica text, followed by an object that no page uses holding
// `padding_bytes` bytes: large enough, it takes the route of files too large to read whole.
std::string pdf_with_text(const std::string& text, std::size_t padding_bytes) {
  const std::string content = "BT /F1 12 Tf 72 712 Td (" + text + ") Tj ET";
  const std::string objects[] = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
      "/Resources<</Font<</F1 5 0 R>>>>>>",
      "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
      "<</Length " + std::to_string(padding_bytes) + ">>\nstream\n" +
          std::string(padding_bytes, '0') + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 7\n0000000000 65535 f \n";
  for (int i = 0; i < 6; ++i) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref_at = pdf.size();
  return pdf + xref + "trailer\n<</Size 7/Root 1 0 R>>\nstartxref\n" + std::to_string(xref_at) +
         "\n%%EOF\n";
}

std::string md5_of_text(const std::optional<std::string>& text) {
  return text ? md5_bytes(*text) : "none";
}

struct Fixture {
  const char* name;  // a file of tests/fixtures, or one made below
  const char* md5;   // of its text, or "none"
};

// What the page-wise reader decides, where the build has one; without it these have no text.
const Fixture page_wise_fixtures[] = {
    {"missing_page.pdf", "cccef5595417364cd96bbf42a038c739"},
    {"page_count_lie.pdf", "2228e977ebea8966e27929f43e39cb67"},
};

TEST(TextParity, EveryFixtureGivesTheTextOfTheTable) {
  const TempDir dir;
  // Files made here, byte for byte the same on every platform.
  dir.write("utf8_bom_crlf.txt", "\xEF\xBB\xBF第一行\r\n第二行\rthird\r\n");
  dir.write("gbk.txt", "\xCE\xC4\xB5\xB5\xC8\xA5\xD6\xD8\r\n\xB2\xE2\xCA\xD4");  // 文档去重 测试
  dir.write("latin1.txt", "caf\xE9 \xFF\x80");
  dir.write("empty.txt", "");
  dedup::testing::write_docx(
      dir.at("chinese.docx"),
      dedup::testing::word_document_xml(
          dedup::testing::word_paragraph("文档去重测试") + dedup::testing::word_paragraph("") +
          dedup::testing::word_table({{"甲", "乙"}, {"a\tb", "🎉"}}) +
          dedup::testing::word_paragraph("末段 trailing  ")));
  dir.write("small.pdf", pdf_with_text("Large file, same text", 0));
  // Past the size read whole (8 MiB): read by Poppler from its path, or mapped on Windows.
  dir.write("large.pdf", pdf_with_text("Large file, same text", 9 << 20));

  const Fixture made[] = {
      {"utf8_bom_crlf.txt", "cdc3c6338a14c526aa0626039824ce8f"},
      {"gbk.txt", "73458cf3356504d9751763a6d0471572"},
      {"latin1.txt", "dce4f6c9b17268b88fa7e883c24cc5bb"},
      {"empty.txt", "d41d8cd98f00b204e9800998ecf8427e"},
      {"chinese.docx", "47001e082baadb5e26ca8d4c2669784e"},
      {"small.pdf", "c064d442cbf4d33a40aa0dad82e24e38"},
      {"large.pdf", "c064d442cbf4d33a40aa0dad82e24e38"},  // the same text by the other route
  };
  const Fixture committed[] = {
      {"latin.pdf", "7d36a23d03d39e3fddefc3da0eb725b9"},
      {"chinese.pdf", "7fd9d43b2ae439799796902a89cd36b4"},
      // Exports of our own DOCX files: paragraphs, a page break, a table.
      {"layout_wrapped.pdf", "8e5513060ac6c85d0d6fb23f285a4e3f"},
      {"layout_cjk.pdf", "35a12b3ff667c3df96c62079d89a726e"},
      {"layout_page_break.pdf", "4c080cee6d904ebf4aa492de385fdec0"},
      {"layout_table.pdf", "131b1a42d112f79174e9865024286f27"},
      {"no_text.pdf", "d41d8cd98f00b204e9800998ecf8427e"},  // empty text
      {"encrypted.pdf", "none"},
      {"truncated.pdf", "none"},
      {"self_reference.pdf", "none"},
  };
  for (const auto& f : made) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(md5_of_text(extract_text(dir.at(f.name))), f.md5);
  }
  const std::string fixtures = DEDUP_FIXTURES_DIR;
  for (const auto& f : committed) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(md5_of_text(extract_text(fixtures + "/" + f.name)), f.md5);
  }
  for (const auto& f : page_wise_fixtures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(md5_of_text(extract_text(fixtures + "/" + f.name)),
              has_page_wise_reader() ? f.md5 : "none");
  }
}

}  // namespace
}  // namespace dedup::doctext
