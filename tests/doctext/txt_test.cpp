// Plain-text files: encodings chosen by the bytes, line ends, and what counts as unreadable.
#include "doctext/txt.h"

#include <gtest/gtest.h>

#include "doctext/decode.h"
#include "doctext/extract.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/temp_dir.h"

namespace dedup::doctext {
namespace {

using dedup::testing::FakeFileSystem;
using dedup::testing::FsOp;
using dedup::testing::TempDir;

// "文档去重测试" and "第二行：重复的文件" on two lines.
constexpr char kChineseUtf8[] =
    "\xE6\x96\x87\xE6\xA1\xA3\xE5\x8E\xBB\xE9\x87\x8D\xE6\xB5\x8B\xE8\xAF\x95\n"
    "\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C\xEF\xBC\x9A\xE9\x87\x8D\xE5\xA4\x8D\xE7\x9A\x84\xE6\x96"
    "\x87\xE4\xBB\xB6";
// The same two lines as kChineseUtf8, two bytes per character with a bare LF between them. An edit
// to either array needs the matching edit in the other, because the test below expects equal text
// from both.
constexpr char kChineseGbk[] =
    "\xCE\xC4\xB5\xB5\xC8\xA5\xD6\xD8\xB2\xE2\xCA\xD4\n"
    "\xB5\xDA\xB6\xFE\xD0\xD0\xA3\xBA\xD6\xD8\xB8\xB4\xB5\xC4\xCE\xC4\xBC\xFE";

TEST(ExtractTextTxt, GbkAndUtf8OfTheSameChineseTextGiveTheSameText) {
  const TempDir dir;
  const auto utf8 = extract_text_txt(dir.write("utf8.txt", kChineseUtf8));
  const auto gbk = extract_text_txt(dir.write("gbk.txt", kChineseGbk));
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(*utf8, kChineseUtf8);
  EXPECT_EQ(gbk, utf8);
}

TEST(ExtractTextTxt, ReadsEachKindOfFileAsItsBytesAllow) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // The strings holding NUL bytes pass their length, since a plain literal would end at the first
  // NUL. In the UTF-16 case a NUL separates CR from LF, so each counts as its own line end: the 8
  // bytes become 10, with ÿ and þ taking two UTF-8 bytes each and the CR turned into a second LF.
  const Case cases[] = {
      {"empty file gives empty text", "", ""},
      {"byte-order mark stays",
       "\xEF\xBB\xBF"
       "abc",
       "\xEF\xBB\xBF"
       "abc"},
      {"0xFF makes it Latin-1", "caf\xE9 \xFF", "café ÿ"},
      {"ASCII with NUL bytes is UTF-8", std::string("a\0b\0\n", 5), std::string("a\0b\0\n", 5)},
      {"UTF-16 is read as Latin-1",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0",
                   8),
       std::string("ÿþa\0\n\0\n\0", 10)},
      {"CRLF and lone CR become LF", "one\r\ntwo\rthree\n", "one\ntwo\nthree\n"},
      {"GBK line ends too", "\xC4\xE3\r\n\xBA\xC3\r", "你\n好\n"},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected text is wrapped in an optional, so the empty file must give an empty string and
    // not none.
    EXPECT_EQ(extract_text_txt(dir.write("case.txt", c.bytes)), std::optional<std::string>(c.text));
  }
}

TEST(ExtractTextTxt, CrlfAndLfCopiesGiveTheSameText) {
  const TempDir dir;
  const auto crlf = extract_text_txt(dir.write("crlf.txt", "a\r\nb\r\n"));
  // Without this check, two failed reads would compare equal as none and the test would pass.
  ASSERT_TRUE(crlf.has_value());
  EXPECT_EQ(crlf, extract_text_txt(dir.write("lf.txt", "a\nb\n")));
}

TEST(ExtractTextTxt, NoneOnlyWhenTheFileCannotBeRead) {
  const TempDir dir;
  dir.write("file.txt", "x");
  std::filesystem::create_directories(dir.at("folder.txt"));
  EXPECT_EQ(extract_text_txt(dir.at("missing.txt")), std::nullopt);
  EXPECT_EQ(extract_text_txt(dir.at("folder.txt")), std::nullopt);
  EXPECT_EQ(extract_text_txt(dir.at("file.txt/inner.txt")), std::nullopt);  // ENOTDIR
}

TEST(ExtractTextTxt, NoneWhenReadingFailsHalfway) {
  FakeFileSystem fs;
  fs.add_file("/d/a.txt", std::string(3000, 'a'));
  // Reading the whole file first shows that the none below comes from the injected failure and not
  // from the setup.
  ASSERT_EQ(extract_text_txt("/d/a.txt", fs), std::string(3000, 'a'));
  // The first 1000 of 3000 bytes still arrive, so returning the part already read would fail the
  // test.
  fs.fail(FsOp::read, "/d/a.txt", /*after_bytes=*/1000);
  EXPECT_EQ(extract_text_txt("/d/a.txt", fs), std::nullopt);
}

}  // namespace
}  // namespace dedup::doctext

namespace dedup::doctext {
namespace {

// Files too large to decode in memory are decoded block by block, once per encoding tried: the
// text is the one decoding the whole file gives, whatever falls on a block's edge.
TEST(ExtractTextTxt, LargeFilesDecodeBlockByBlockToTheSameText) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::size_t large = static_cast<std::size_t>(kTxtInMemoryLimit) + kBlock / 2;
  // Filler up to `at`, then `middle`, then filler again up to a size too large to read whole.
  auto file = [&](std::size_t at, const std::string& middle, const std::string& tail = "") {
    // The result is `large` bytes long in each case. `at`, `middle` and `tail` must fit within
    // that together, or the resize would cut into `middle` instead of padding after it.
    std::string bytes(at, 'a');
    bytes += middle;
    bytes.resize(large - tail.size(), 'b');
    return bytes + tail;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // With `at` set to kBlock - 1, the first byte of `middle` is the last of the first block: E4
  // ends it and B8 AD open the next. A bad byte in `tail` shows up only after nearly all the file
  // has decoded under the encoding being tried, so text from that attempt must not remain in the
  // result.
  const Case cases[] = {
      {"CRLF cut by a block's end", file(kBlock - 1, "\r\n")},
      {"lone CR at a block's end", file(kBlock - 1, "\rx")},
      {"character cut by a block's end", file(kBlock - 1, "\xE4\xB8\xAD")},
      {"GBK pair cut by a block's end", file(kBlock - 1, "\xC4\xEA")},
      {"GBK after a late byte that is no UTF-8", file(10, "\xE4\xB8\xAD", "\xD6\xD0")},
      {"Latin-1 after a late byte that is no GBK", file(kBlock - 1, "\xC4\xEA", "\xFF")},
      {"truncated character at the very end", file(10, "x", "\xE4\xB8")},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = extract_text_txt(dir.write("large.txt", c.bytes));
    ASSERT_TRUE(text.has_value());
    // The expected value comes from decoding the same bytes in one piece, so this checks that the
    // two routes agree, not what the text itself should be.
    EXPECT_TRUE(*text == decode_text_bytes(c.bytes).text);  // not printed: megabytes long
  }
}

}  // namespace
}  // namespace dedup::doctext
