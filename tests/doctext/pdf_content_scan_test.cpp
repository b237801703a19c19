// The count of a content stream's operators and string bytes that holds a page to the caps before
// either reader interprets it.
#include "doctext/pdf_content_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace dedup::doctext {
namespace {

struct Counted {
  std::size_t operators;
  std::size_t string_bytes;
};

Counted scan(std::string_view content, std::size_t block) {
  PdfContentScan scan;
  for (std::size_t at = 0; at < content.size(); at += block) scan.feed(content.substr(at, block));
  scan.finish();
  return {scan.operators(), scan.string_bytes()};
}

TEST(PdfContentScan, CountsOperatorsAndStringBytesWhereverTheBlocksEnd) {
  struct Case {
    const char* why;
    std::string content;
    Counted counted;
  };
  const Case cases[] = {
      {"text operators and their strings", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", {5, 5}},
      {"an operator at the very end", "q 1 0 0 1 0 0 cm Q", {3, 0}},
      {"numbers, names and constants are operands", "/P <</MCID 0 /On true /N null>> BDC EMC",
       {2, 0}},
      {"arrays of strings and kerning", "[(Wor) -80 (ld)] TJ", {1, 5}},
      {"escapes and nested parentheses", R"((a\(b\)\\c) Tj (\101\61x) Tj ((x)) Tj)", {3, 6 + 3 + 3}},
      {"hex strings, a dictionary beside them", "<</A 1>> <48 65 6c6c 6F> Tj <414> Tj", {2, 5 + 2}},
      {"comments hide what they hold", "% (not a string) Tj\n(ab) ' 1 2 (c) \"", {2, 3}},
      {"an inline image's data is skipped to its EI",
       "BI /W 2 /H 2 /BPC 8 ID \n(Tj) Tj EIx EI Q", {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::size_t block : {std::size_t{1}, std::size_t{3}, c.content.size()}) {
      SCOPED_TRACE(block);
      const Counted counted = scan(c.content, block);
      EXPECT_EQ(counted.operators, c.counted.operators);
      EXPECT_EQ(counted.string_bytes, c.counted.string_bytes);
    }
  }
}

TEST(PdfContentScan, CountsAStringLargerThanAnyPageWhileItIsRead) {
  // A string never closed still counts, so that a reader can stop before the string ends.
  PdfContentScan scan;
  scan.feed("BT (");
  scan.feed(std::string(100'000, 'x'));
  EXPECT_EQ(scan.string_bytes(), 100'000u);
  EXPECT_EQ(scan.operators(), 1u);
}

}  // namespace
}  // namespace dedup::doctext
