// Tests of printable_text: well-formed UTF-8 passes unchanged, every other byte is named.
#include "common/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/log_queue.h"

namespace dedup {
namespace {

TEST(PrintableText, KeepsWellFormedTextAndEscapesEachByteThatStartsNoCharacter) {
  struct Case {
    std::string given;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"D:\\报告 (1).docx", "D:\\报告 (1).docx"},
      {"emoji \xF0\x9F\x98\x80 U+10FFFF \xF4\x8F\xBF\xBF", "emoji \xF0\x9F\x98\x80 U+10FFFF \xF4\x8F\xBF\xBF"},
      {"/src/a\xFF.txt", "/src/a\\xFF.txt"},                  // Latin-1 name
      {"/src/\xB1\xA8\xB8\xE6.txt", "/src/\\xB1\\xA8\\xB8\\xE6.txt"},  // GBK 报告
      {"\xC0\x80", "\\xC0\\x80"},                             // overlong NUL
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                    // overlong three-byte form
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // encoded surrogate U+D800
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // beyond U+10FFFF
      {"cut \xE6\x8A", "cut \\xE6\\x8A"},                     // character cut short at the end
      {"\xE6\x8A" "x\xE5\x91\x8A", "\\xE6\\x8Ax\xE5\x91\x8A"},  // cut short, then a whole one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable_text(c.given), c.shown) << c.shown;
  }
}

TEST(PrintableText, EveryLogLineIsWellFormed) {
  LogQueue q;
  q.put("失败: /src/a\xFF.txt");
  q.fill(q.hold(), std::string("held /src/b\xFE.txt"));
  const auto items = q.drain();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "失败: /src/a\\xFF.txt");
  EXPECT_EQ(items[1].text, "held /src/b\\xFE.txt");
}

}  // namespace
}  // namespace dedup
