// Strict UTF-8 and GBK, Latin-1 and line ends, byte by byte.
#include "doctext/decode.h"

#include <gtest/gtest.h>

#include <string>

namespace dedup::doctext {
namespace {

TEST(IsStrictUtf8, RejectsOverlongSurrogateAndOutOfRangeForms) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {std::string("plain\0ascii", 11), true},
      {"\xC2\x80\xDF\xBF", true},                  // U+0080, U+07FF
      {"\xE0\xA0\x80\xEF\xBF\xBF", true},          // U+0800, U+FFFF
      {"\xED\x9F\xBF\xEE\x80\x80", true},          // U+D7FF, U+E000 around the surrogates
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},  // U+10000, U+10FFFF
      {"\xEF\xBB\xBF", true},                      // byte-order mark
      {"\xC0\x80", false},                         // overlong NUL
      {"\xC1\xBF", false},                         // overlong two-byte
      {"\xE0\x9F\xBF", false},                     // overlong three-byte
      {"\xF0\x8F\xBF\xBF", false},                 // overlong four-byte
      {"\xED\xA0\x80", false},                     // U+D800
      {"\xED\xBF\xBF", false},                     // U+DFFF
      {"\xF4\x90\x80\x80", false},                 // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},              // lone continuation
      {"abcdefgh\xE4\xBD", false},  // truncated after the ASCII fast path
      {"\xE4\xBD"
       "a",
       false},
      {"\xC3\xA9\xC3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(is_strict_utf8(c.bytes), c.valid);
  }
}

TEST(DecodeGbk, AcceptsOnlyAssignedTwoByteCodes) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"\xC4\xE3\xBA\xC3", "你好"},
      {"ab\xB0\xA1"
       "cd",
       "ab啊cd"},
      {"\x81\x40", "丂"},  // first GBK extension code
      {"\xA1\xA4", "·"},
      {"\xFE\x4F", "\xEF\xA8\xA9"},  // U+FA29, lead 0xFE
      {std::string("\0\x7F", 2), std::string("\0\x7F", 2)},
      {"\x80", std::nullopt},  // the euro sign of code page 936, not GBK
      {"\xFF", std::nullopt},
      {"a\xC4", std::nullopt},  // truncated pair
      {"\xC4\x7F", std::nullopt},
      {"\xC4\x30", std::nullopt},
      {"\x81\x30\x81\x30", std::nullopt},  // four-byte GB18030 form
      {"\xD7\xFA", std::nullopt},          // unassigned
      {"\xA2\xA0", std::nullopt},          // unassigned
      {"\xAA\xA1", std::nullopt},          // user-defined area
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decode_gbk(c.bytes), c.text);
  }
}

TEST(DecodeLatin1, MapsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string text = decode_latin1(all);
  EXPECT_TRUE(is_strict_utf8(text));
  EXPECT_EQ(text.size(), 128u + 2 * 128u);
  EXPECT_EQ(text.substr(0x80 + 2 * (0xE9 - 0x80), 2), "é");
}

TEST(TranslateLineEnds, TurnsCrlfAndLoneCrIntoLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\n\rb", "a\n\nb"},
      {"\r\r\n\r", "\n\n\n"},
      {"a\r\n\r\nb\r", "a\n\nb\n"},
      {"no line end", "no line end"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(::testing::PrintToString(in));
    EXPECT_EQ(translate_line_ends(in), out);
  }
}

TEST(DecodeTextBytes, TriesUtf8ThenGbkThenLatin1) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    std::string text;
  };
  const Case cases[] = {
      {"\xE4\xBD\xA0\r\n", TextEncoding::utf8, "你\n"},
      {"\xC4\xE3\r\n", TextEncoding::gbk, "你\n"},
      // Valid GBK that is also valid UTF-8 reads as UTF-8.
      {"\xC3\xA9", TextEncoding::utf8, "é"},
      {"\xC4\xE3\x80", TextEncoding::latin1, "Äã\xC2\x80"},
      {"\xFF\xFE"
       "a",
       TextEncoding::latin1, "ÿþa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const auto decoded = decode_text_bytes(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.text, c.text);
  }
}

}  // namespace
}  // namespace dedup::doctext
