// PDF text: Poppler first, MuPDF only when Poppler cannot read the file, none when neither can.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "doctext/extract.h"
#include "doctext/pdf_backends.h"
#include "tests/support/temp_dir.h"

namespace dedup::doctext {
namespace {

using dedup::testing::TempDir;

std::string fixture(const char* name) { return std::string(DEDUP_FIXTURES_DIR) + "/" + name; }

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs of ASCII white space become one blank; none at either end.
std::string squeeze_blanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
    if (!blank) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(ExtractTextPdf, ReadsPagesInOrder) {
  const auto text = extract_text_pdf(fixture("latin.pdf"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(squeeze_blanks(*text),
            "The quick brown fox jumps over the lazy dog. Second page, plain Latin text.");
}

TEST(ExtractTextPdf, ReadsChineseThroughAnEmbeddedFont) {
  const auto text = extract_text_pdf(fixture("chinese.pdf"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(squeeze_blanks(*text), "文档去重测试 第二行：重复的文件");
}

TEST(ExtractTextPdf, PageWithoutTextLayerGivesEmptyTextNotNone) {
  EXPECT_EQ(extract_text_pdf(fixture("no_text.pdf")), "");
}

TEST(ExtractTextPdf, FallsBackPageByPageWhenThePrimaryCannotParse) {
  // The page tree lists a second page that does not exist.
  const std::string path = fixture("missing_page.pdf");
  ASSERT_EQ(pdf_text_poppler(PdfInput{&path, {}}), std::nullopt);
  if (!has_page_wise_reader()) {
    // What a build without MuPDF gives up: such a PDF has no text.
    EXPECT_EQ(extract_text_pdf(path), std::nullopt);
    return;
  }
  const auto text = extract_text_pdf(path);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(squeeze_blanks(*text), "Only the first page is here.");
  EXPECT_EQ(text, pdf_text_mupdf(PdfInput{&path, {}}));
}

TEST(ExtractTextPdf, BothReadersAgreeOnLatinText) {
  if (!has_page_wise_reader()) GTEST_SKIP() << "this build has no page-wise reader";
  for (const char* name : {"latin.pdf", "no_text.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = fixture(name);
    const auto poppler = pdf_text_poppler(PdfInput{&path, {}});
    const auto mupdf = pdf_text_mupdf(PdfInput{&path, {}});
    ASSERT_TRUE(poppler.has_value());
    ASSERT_TRUE(mupdf.has_value());
    EXPECT_EQ(squeeze_blanks(*poppler), squeeze_blanks(*mupdf));
  }
}

TEST(ExtractTextPdf, PopplerTablesAreHeldAcrossDocuments) {
  // The document that holds them must itself be one Poppler accepts, or every file would rebuild
  // the tables again; texts read before and after are the same.
  const std::string path = fixture("latin.pdf");
  const auto first = pdf_text_poppler(PdfInput{&path, {}});
  EXPECT_TRUE(poppler_tables_held());
  EXPECT_EQ(pdf_text_poppler(PdfInput{&path, {}}), first);
}

TEST(ExtractTextPdf, ReadsBytesInMemoryAsFromTheFile) {
  const std::string path = fixture("latin.pdf");
  const std::string bytes = file_bytes(path);
  EXPECT_EQ(pdf_text_poppler(PdfInput{nullptr, bytes}), pdf_text_poppler(PdfInput{&path, {}}));
  EXPECT_EQ(pdf_text_mupdf(PdfInput{nullptr, bytes}), pdf_text_mupdf(PdfInput{&path, {}}));
}

TEST(ExtractTextPdf, NoneWhenNeitherReaderCanReadIt) {
  const TempDir dir;
  std::filesystem::create_directories(dir.at("folder.pdf"));
  const std::string cases[] = {
      fixture("encrypted.pdf"),       // needs a password; never asked for
      fixture("truncated.pdf"),       // the first third of latin.pdf
      fixture("self_reference.pdf"),  // page tree and stream length refer to themselves
      dir.at("folder.pdf"),          dir.at("missing.pdf"),
      dir.write("empty.pdf", ""),    dir.write("text.pdf", "%PDF-1.4\nnot really\n"),
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(extract_text_pdf(path), std::nullopt);
    EXPECT_EQ(pdf_text_mupdf(PdfInput{&path, {}}), std::nullopt);
  }
}

TEST(ExtractTextPdf, PageCountBeyondTheObjectsIsNotWalked) {
  // Poppler cannot build the missing pages; MuPDF reads the one real page and no more pages than
  // the file has objects, instead of two billion failing ones.
  const auto text = extract_text_pdf(fixture("page_count_lie.pdf"));
  if (!has_page_wise_reader()) {
    EXPECT_EQ(text, std::nullopt);
    return;
  }
  ASSERT_TRUE(text.has_value());
  EXPECT_LT(text->size(), 10u);
  EXPECT_EQ(text->find_first_not_of('\n'), std::string::npos);
}

TEST(ExtractTextPdf, TwoThreadsExtractAtOnce) {
  const std::string latin = fixture("latin.pdf");
  const std::string chinese = fixture("chinese.pdf");
  const auto latin_alone = pdf_text_mupdf(PdfInput{&latin, {}});
  const auto chinese_alone = extract_text_pdf(chinese);
  bool same_latin = true;
  bool same_chinese = true;
  std::thread other([&] {
    for (int i = 0; i < 5; ++i)
      same_latin = same_latin && pdf_text_mupdf(PdfInput{&latin, {}}) == latin_alone;
  });
  for (int i = 0; i < 5; ++i)
    same_chinese = same_chinese && extract_text_pdf(chinese) == chinese_alone;
  other.join();
  EXPECT_TRUE(same_latin);
  EXPECT_TRUE(same_chinese);
}

}  // namespace
}  // namespace dedup::doctext
