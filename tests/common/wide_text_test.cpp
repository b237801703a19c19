// UTF-8 <-> UTF-16 at the Windows seam: names round-trip, lone surrogates included.
#include "common/wide_text.h"

#include <gtest/gtest.h>

namespace dedup {
namespace {

TEST(WideText, NamesRoundTrip) {
  struct Case {
    const char* why;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"ASCII", "a b.txt", u"a b.txt"},
      {"Chinese", "报告(1).docx", u"报告(1).docx"},
      {"an emoji is a surrogate pair", "🎉.txt", u"\U0001F389.txt"},
      {"a lone high surrogate keeps its three bytes", "\xED\xA0\xBC.txt",
       std::u16string{0xD83C, u'.', u't', u'x', u't'}},
      {"a lone low surrogate too", "a\xED\xBE\x89", std::u16string{u'a', 0xDF89}},
      {"a high surrogate at the end", "a\xED\xA0\xBC", std::u16string{u'a', 0xD83C}},
      {"a low before a high is no pair", "\xED\xBE\x89\xED\xA0\xBC",
       std::u16string{0xDF89, 0xD83C}},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(utf16_of(c.utf8), c.utf16);
    EXPECT_EQ(utf8_of(c.utf16), c.utf8);
  }
}

TEST(WideText, BytesThatAreNotUtf8HaveNoUtf16) {
  const std::string cases[] = {
      "\xFF",                      // never UTF-8
      "\xC0\xAF",                  // overlong "/"
      "\xE6\x96",                  // cut short
      "\xF4\x90\x80\x80",          // past U+10FFFF
      "\xED\xA0\xBC\xED\xBE\x89",  // a pair in two halves: utf8_of writes it in four bytes
      "\xB0",                      // a continuation byte alone
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(utf16_of(bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace dedup
