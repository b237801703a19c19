// Dropped data to paths: every form the drag-and-drop extension delivers.
#include "window/dnd_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dedup::window {
namespace {

TEST(ParseDndPaths, SplitsOnlyTheRecognisedForms) {
  struct Case {
    const char* data;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"{}", {}},
      {"D:/a.txt", {"D:/a.txt"}},
      {"  D:/a.txt\t", {"D:/a.txt"}},
      {"{D:/my docs/a.txt}", {"D:/my docs/a.txt"}},
      {"\"D:/my docs/a.txt\"", {"D:/my docs/a.txt"}},
      {"'D:/a.txt'", {"D:/a.txt"}},
      {"{C:\\Users\\me\\my file.txt}", {"C:\\Users\\me\\my file.txt"}},
      // Several braced paths, with text outside braces ignored once the scan runs.
      {"{D:/a b/x.txt} {D:/c d/y.txt}", {"D:/a b/x.txt", "D:/c d/y.txt"}},
      {"{D:/a b/x.txt} {D:/c d/y.txt} D:/e.txt", {"D:/a b/x.txt", "D:/c d/y.txt"}},
      {"D:/e.txt {D:/a b/x.txt} {D:/c d/y.txt}", {"D:/a b/x.txt", "D:/c d/y.txt"}},
      {"{ D:/a b } {   } {D:/c}", {"D:/a b", "D:/c"}},
      // A brace never closed drops its item.
      {"{D:/a b} {D:/c d", {"D:/a b"}},
      // One line without "} {" is one path, whatever blanks and braces it holds.
      {"D:/a.txt D:/b.txt", {"D:/a.txt D:/b.txt"}},
      {"{D:/a b/x.txt} D:/c.txt", {"{D:/a b/x.txt} D:/c.txt"}},
      {"D:/my  docs/a.txt", {"D:/my"}},
      // Lines: runs of line ends split, each line cleaned on its own.
      {"D:/a.txt\nD:/b.txt", {"D:/a.txt", "D:/b.txt"}},
      {"D:/a.txt\r\n\r\n  D:/b c.txt  \r\n", {"D:/a.txt", "D:/b c.txt"}},
      {"D:/a.txt\n{D:/b c.txt}\n\"D:/d e.txt\"\n'D:/f.txt'",
       {"D:/a.txt", "D:/b c.txt", "D:/d e.txt", "D:/f.txt"}},
      {"D:/a.txt\n{}\n  \nD:/b.txt", {"D:/a.txt", "D:/b.txt"}},
      // Several lines enclosed as a whole in braces: the brace scan takes the braced items.
      {"{D:/a b}\n{D:/c d}", {"D:/a b", "D:/c d"}},
      {"{D:/a b} {D:/c d}\nD:/e.txt", {"D:/a b", "D:/c d"}},
      // Chinese text and characters that mean something to Tcl stay literal.
      {"D:/资料/报告.docx", {"D:/资料/报告.docx"}},
      {"{D:/资料/报告 [exit] $x.txt} {D:/资料/a;b \\n.txt}",
       {"D:/资料/报告 [exit] $x.txt", "D:/资料/a;b \\n.txt"}},
      {"D:/资料/[exit]\nD:/资料/$x", {"D:/资料/[exit]", "D:/资料/$x"}},
      {"\u3000{D:/资料/年度 报告.pdf}\u3000", {"D:/资料/年度 报告.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(parse_dnd_paths(c.data), c.paths);
  }
}

TEST(RepairByteWiseUnquote, RestoresUtf8SpreadOverLatin1Characters) {
  struct Case {
    const char* data;
    const char* repaired;
  };
  const Case cases[] = {
      // 资料 as tkdnd 2.6 delivers it after decoding %E8%B5%84%E6%96%99 byte by byte.
      {"/\u00e8\u00b5\u0084\u00e6\u0096\u0099/a b", "/资料/a b"},
      {"{/\u00f0\u009f\u008e\u0089 x} {/y}", "{/🎉 x} {/y}"},
      {"/plain/ascii [1] $x", "/plain/ascii [1] $x"},
      {"/caf\u00e9", "/café"},                                   // a real Latin-1 name stays
      {"/资料/报告", "/资料/报告"},                              // already proper text
      {"/\u00e8\u00b5\u0084/资料", "/\u00e8\u00b5\u0084/资料"},  // mixed: left alone
      {"/\u00ed\u00a0\u0080", "/\u00ed\u00a0\u0080"},            // would be a surrogate
      {"/\u00c0\u00af", "/\u00c0\u00af"},                        // overlong form
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(repair_byte_wise_unquote(c.data), c.repaired);
  }
}

}  // namespace
}  // namespace dedup::window
