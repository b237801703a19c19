// White space, stripping, UTF-8 decoding and full lower case.
#include "common/text_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dedup {
namespace {

// Pins down which characters are white space and how text is stripped, decoded and lower-cased.
// The set is compared over the whole code range. Finding trailing white space from the end is then
// checked against plain decoding from the start, on pseudo-random joins of whole, cut and invalid
// sequences. Tables cover replacement of bad bytes and the lower-case mappings that depend on
// context.
TEST(IsWhiteSpace, HoldsExactlyTheTwentyNineCharacters) {
  std::vector<char32_t> want;
  for (char32_t c = 0x09; c <= 0x0d; ++c) want.push_back(c);
  for (char32_t c = 0x1c; c <= 0x20; ++c) want.push_back(c);
  want.insert(want.end(), {0x85, 0xa0, 0x1680});
  for (char32_t c = 0x2000; c <= 0x200a; ++c) want.push_back(c);
  want.insert(want.end(), {0x2028, 0x2029, 0x202f, 0x205f, 0x3000});
  // 5 + 5 + 3 + 11 + 5, a check on the expected list itself before anything is compared with it.
  ASSERT_EQ(want.size(), 29u);

  std::vector<char32_t> got;
  // Walks upward, so want must be in ascending order for the two vectors to be equal.
  for (char32_t c = 0; c <= 0x10ffff; ++c)
    if (is_white_space(c)) got.push_back(c);
  EXPECT_EQ(got, want);
  EXPECT_FALSE(is_white_space(0x200b));
  EXPECT_FALSE(is_white_space(0x180e));
  EXPECT_FALSE(is_white_space(0xfeff));
}

TEST(StripWhiteSpace, RemovesOnlyTheSetFromTheChosenEnds) {
  const std::string text = "\u3000\t a b\u00a0\u2029\n";
  EXPECT_EQ(strip_white_space(text), "a b");
  EXPECT_EQ(lstrip_white_space(text), "a b\u00a0\u2029\n");
  EXPECT_EQ(rstrip_white_space(text), "\u3000\t a b");
  // U+200B and U+FEFF are invisible but outside the set, so they stay.
  EXPECT_EQ(strip_white_space("\u200bx\ufeff"), "\u200bx\ufeff");
  EXPECT_EQ(strip_white_space(" \u2000 "), "");
  EXPECT_EQ(strip_white_space(""), "");
}

TEST(StripWhiteSpace, TrailingWhiteSpaceFoundFromTheEndAsDecodingFromTheStartFindsIt) {
  // Decoding from the start, each character in turn, is the definition.
  const auto decoded_suffix_start = [](std::string_view text) {
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      // next_code_point has already moved pos past the character, so end lands just behind the
      // last one that is not white space, and stays 0 when there is none.
      if (!is_white_space(next_code_point(text, pos))) end = pos;
    }
    return end;
  };
  // Bytes of white-space characters, their parts and bytes that could swallow them.
  const std::vector<std::string> pieces = {
      " ",        "\t",       "\r",      "x",   "\xc2\xa0", "\xc2\x85", "\xe3\x80\x80",
      "\xe2\x80\x8a", "\xe2\x80\x8b", "\xe1\x9a\x80", "\xe2\x81\x9f", "\xc2", "\xe2", "\xe2\x80",
      "\x80",     "\xa0",     "\xf0",     "\xf0\x9f", "\xe0\x80\x80", "\xed\xa0\x80", "\xff"};
  std::uint32_t seed = 12345;
  // A fixed seed and unsigned wraparound give the same texts in every run, so a failing round can
  // be repeated.
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(next() % 7);
    // The lowest bits of such a generator repeat after short periods, so the piece is picked from
    // higher ones.
    for (int i = 0; i < count; ++i) text += pieces[(next() >> 8) % pieces.size()];
    SCOPED_TRACE(::testing::PrintToString(text));
    ASSERT_EQ(white_suffix_start(text), decoded_suffix_start(text));
  }
}

TEST(HasNonWhiteSpace, IgnoresTheSetOnly) {
  EXPECT_FALSE(has_non_white_space(""));
  EXPECT_FALSE(has_non_white_space("\u3000\r\n\u0085"));
  EXPECT_TRUE(has_non_white_space("\u200b"));
  EXPECT_TRUE(has_non_white_space(" x "));
}

TEST(NextCodePoint, DecodesUtf8AndReplacesEachBadByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string want;
  };
  const Case cases[] = {
      {"mixed", "a报😀", U"a报😀"},
      {"lone continuation", "\x80x", U"\ufffdx"},
      {"overlong slash", "\xc0\xaf", U"\ufffd\ufffd"},
      {"truncated", "\xe4\xb8", U"\ufffd\ufffd"},
      {"surrogate", "\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"interrupted",
       "\xe4"
       "a",
       U"\ufffda"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each byte of a bad sequence gets its own U+FFFD: the cut "\xe4\xb8" gives two. In
    // "interrupted" only the lead byte is replaced, and the a after it survives.
    EXPECT_EQ(to_u32(c.bytes), c.want);
  }
  EXPECT_EQ(to_utf8(U"a报😀\u0085"), "a报😀\u0085");
}

TEST(LowerCase, UsesTheFullUnicodeMapping) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"ABC xyz", "abc xyz"},
      {"İΣΑΣ", "i̇σας"},
      {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
      {"Σ", "σ"},
      {"ẞ Ǆ Ä", "ß ǆ ä"},
      {"报告 ABC", "报告 abc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Sigma depends on its place: ς at the end of a word, σ when alone. İ grows into i and a
    // combining dot, so the length can change too.
    EXPECT_EQ(lower_case(c.in), c.want);
  }
}

}  // namespace
}  // namespace dedup
