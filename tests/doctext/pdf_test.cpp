// PDF text: Poppler first, MuPDF only when Poppler cannot read the file, none when neither can.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "doctext/extract.h"
#include "doctext/pdf_backends.h"
#include "tests/support/pdf_builders.h"
#include "tests/support/temp_dir.h"

namespace dedup::doctext {
namespace {

using dedup::testing::TempDir;
using dedup::testing::deflated;
using dedup::testing::flate_bomb_pdf;
using dedup::testing::operator_bomb_pdf;
using dedup::testing::pdf_file;
using dedup::testing::pdf_stream;
using dedup::testing::text_pdf;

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

// Every way a PDF's text is read, each giving none or the text as one string.
struct PdfPath {
  const char* name;
  std::optional<std::string> (*read)(const std::string& path, const std::string& bytes);
};

std::optional<std::string> streamed(bool (*stream)(const std::string&, TextSink&),
                                    const std::string& path) {
  StringSink sink;
  if (!stream(path, sink)) return std::nullopt;
  return std::move(sink.text());
}

const PdfPath kEveryPath[] = {
    {"extract_text_pdf", [](const std::string& path,
                            const std::string&) { return extract_text_pdf(path); }},
    {"extract_text", [](const std::string& path, const std::string&) { return extract_text(path); }},
    {"stream_text", [](const std::string& path,
                       const std::string&) { return streamed(stream_text, path); }},
    {"extract_text_of_bytes",
     [](const std::string& path, const std::string& bytes) {
       return extract_text_of_bytes(path, bytes);
     }},
    {"stream_text_of_bytes",
     [](const std::string& path, const std::string& bytes) -> std::optional<std::string> {
       StringSink sink;
       if (!stream_text_of_bytes(path, bytes, sink)) return std::nullopt;
       return std::move(sink.text());
     }},
};

// The default caps with others for characters.
PdfTextCaps glyph_caps(std::size_t page, std::size_t document) {
  PdfTextCaps caps = kPdfTextCaps;
  caps.page_glyphs = page;
  caps.document_glyphs = document;
  return caps;
}

// A content stream that draws `glyphs` characters, one "(x) Tj" each.
std::string bomb_content(std::size_t glyphs) {
  std::string content = "BT /F1 1 Tf 10 10 Td\n";
  for (std::size_t i = 0; i < glyphs; ++i) content += "(x) Tj\n";
  return content + "ET";
}

TEST(PdfTextCaps, AFlateBombHasNoTextOnEveryPath) {
  // A few KB on disk that draw one character more than a page may, or hold a string longer than
  // its characters could take: the readers stop there, and every path answers none, as for an
  // unreadable PDF, so that the rules compare its bytes.
  const TempDir dir;
  struct Bomb {
    const char* name;
    std::string bytes;
  };
  const Bomb bombs[] = {
      {"characters.pdf", flate_bomb_pdf(kPdfTextCaps.page_glyphs + 1)},
      {"one_string.pdf", dedup::testing::long_string_bomb_pdf(2 * kPdfTextCaps.page_glyphs + 1)},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    ASSERT_LT(bomb.bytes.size(), 64u << 10);
    const std::string path = dir.write(bomb.name, bomb.bytes);
    for (const PdfPath& p : kEveryPath) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(p.read(path, bomb.bytes), std::nullopt);
    }
    StringSink sink;
    EXPECT_EQ(pdf_text_poppler(PdfInput{nullptr, bomb.bytes}, sink), PdfRead::over_cap);
    if (has_page_wise_reader()) {
      EXPECT_EQ(pdf_text_mupdf(PdfInput{nullptr, bomb.bytes}, sink), PdfRead::over_cap);
    }
  }
}

TEST(PdfTextCaps, ABombOnlyThePageWiseReaderCanOpenHasNoTextEither) {
  // The page tree's second page does not exist, so Poppler gives up before it draws a page, and
  // MuPDF reads the bomb: one just over the cap, which the count of characters drawn stops, and
  // one far over it, which the count of the bytes shown stops before the page is interpreted.
  const PdfTextCaps caps = glyph_caps(1000, 5000);
  for (const std::size_t glyphs : {1001, 3000}) {
    SCOPED_TRACE(glyphs);
    const std::string bytes = pdf_file({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
        "/Resources<</Font<</F1 5 0 R>>>>>>",
        pdf_stream("/Filter/FlateDecode", deflated(bomb_content(glyphs))),
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
    });
    StringSink sink;
    ASSERT_EQ(pdf_text_poppler(PdfInput{nullptr, bytes}, sink, caps), PdfRead::unreadable);
    EXPECT_EQ(pdf_text(PdfInput{nullptr, bytes}, caps), std::nullopt);
    if (!has_page_wise_reader()) continue;
    EXPECT_EQ(pdf_text_mupdf(PdfInput{nullptr, bytes}, sink, caps), PdfRead::over_cap);
    // Under caps that allow it, the same document has text.
    const auto text = pdf_text(PdfInput{nullptr, bytes}, glyph_caps(glyphs, 5000));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find('x'), std::string::npos);
  }
}

TEST(PdfTextCaps, TextUpToTheCapsIsReadUnchanged) {
  // Pages of 10, 10 and 5 characters (spaces count): each row gives caps and whether the
  // document passes them. Within the caps, every reader gives the text it gives without them.
  const std::string bytes = text_pdf({"first page", "other page", "last."});
  struct Case {
    const char* why;
    PdfTextCaps caps;
    bool over;
  };
  const Case cases[] = {
      {"every cap met exactly", glyph_caps(10, 25), false},
      {"one page over its cap", glyph_caps(9, 1000), true},
      {"the document over its cap on its last page", glyph_caps(10, 24), true},
      {"the document cap reached before the last page", glyph_caps(10, 19), true},
  };
  const auto poppler_whole = pdf_text_poppler(PdfInput{nullptr, bytes});
  ASSERT_TRUE(poppler_whole.has_value());
  EXPECT_EQ(squeeze_blanks(*poppler_whole), "first page other page last.");
  const auto mupdf_whole = pdf_text_mupdf(PdfInput{nullptr, bytes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const PdfInput input{nullptr, bytes};
    EXPECT_EQ(pdf_text_poppler(input, c.caps), c.over ? std::nullopt : poppler_whole);
    EXPECT_EQ(pdf_text(input, c.caps), c.over ? std::nullopt : poppler_whole);
    if (!has_page_wise_reader()) continue;
    ASSERT_TRUE(mupdf_whole.has_value());
    EXPECT_EQ(pdf_text_mupdf(input, c.caps), c.over ? std::nullopt : mupdf_whole);
  }
}

TEST(PdfTextCaps, EveryReaderStopsAPageOfEndlessOperators) {
  // 200,000 operators that draw nothing: Poppler counts them as it goes (a few at a time), MuPDF
  // with its lexer before it interprets the page; a document over its operator caps has no text.
  const std::string bytes = operator_bomb_pdf(200'000);
  struct Case {
    const char* why;
    std::size_t page_operators;
    std::size_t document_operators;
    PdfRead read;
  };
  const Case cases[] = {
      {"within both caps", 250'000, 250'000, PdfRead::text},
      {"over the page's cap", 150'000, 250'000, PdfRead::over_cap},
      {"over the document's cap", 250'000, 150'000, PdfRead::over_cap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PdfTextCaps caps = kPdfTextCaps;
    caps.page_operators = c.page_operators;
    caps.document_operators = c.document_operators;
    StringSink sink;
    EXPECT_EQ(pdf_text_poppler(PdfInput{nullptr, bytes}, sink, caps), c.read);
    EXPECT_EQ(pdf_text(PdfInput{nullptr, bytes}, caps).has_value(), c.read == PdfRead::text);
    if (has_page_wise_reader()) {
      EXPECT_EQ(pdf_text_mupdf(PdfInput{nullptr, bytes}, sink, caps), c.read);
    }
  }
}

TEST(PdfTextCaps, AShownCharacterCountsAsNoMoreThanItsOperator) {
  // 50,000 text operators of one character each: Poppler weighs each shown byte as ten units of
  // work, which its count of operators leaves out, or a long book would pass the operator caps.
  const std::string bytes = flate_bomb_pdf(50'000);
  struct Case {
    std::size_t operators;
    PdfRead read;
  };
  for (const Case& c : {Case{55'000, PdfRead::text}, Case{45'000, PdfRead::over_cap}}) {
    SCOPED_TRACE(c.operators);
    PdfTextCaps caps = kPdfTextCaps;
    caps.page_operators = caps.document_operators = c.operators;
    StringSink sink;
    EXPECT_EQ(pdf_text_poppler(PdfInput{nullptr, bytes}, sink, caps), c.read);
    if (has_page_wise_reader()) {
      EXPECT_EQ(pdf_text_mupdf(PdfInput{nullptr, bytes}, sink, caps), c.read);
    }
  }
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
