// Path forms in both styles, checked against tables of Windows and POSIX cases.
#include "common/path_forms.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace dedup {
namespace {

// Runs the path functions over tables of inputs and expected results for Windows and POSIX rules.
// The style is mostly passed as an argument, so both sets of rules are checked whatever platform
// the test is built for. Where a result depends on the current folder, the tables pass a fixed one
// to keep the expected strings the same on every machine; one test leaves it out to check the
// default.
constexpr auto win = PathStyle::windows;
constexpr auto posix = PathStyle::posix;

struct StyleCase {
  PathStyle style;
  const char* in;
  const char* want;
};

TEST(AbsoluteForm, NormalisesLexicallyInBothStyles) {
  const StyleCase cases[] = {
      {win, "D:\\a\\..\\b\\", "D:\\b"},
      {win, "D:\\", "D:\\"},
      {win, "D:/", "D:\\"},
      {win, "D:/a//b/./c", "D:\\a\\b\\c"},
      {win, "D:\\..", "D:\\"},
      {win, "D:\\a\\..\\..\\b", "D:\\b"},
      {win, "D:\\资料\\A.TXT", "D:\\资料\\A.TXT"},
      {win, "x\\y\\", "C:\\Work\\dir\\x\\y"},
      {win, "..\\x", "C:\\Work\\x"},
      {win, ".", "C:\\Work\\dir"},
      {win, "\\x", "C:\\x"},
      {win, "c:x", "c:\\Work\\dir\\x"},
      {win, "E:x", "E:\\x"},
      {win, "\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {win, "//srv/share/x/", "\\\\srv\\share\\x"},
      {win, "", ""},
      {posix, "/a/../b/", "/b"},
      {posix, "/", "/"},
      {posix, "/..", "/"},
      {posix, "//a///b", "/a/b"},
      {posix, "a//b/./c/", "/home/u/a/b/c"},
      {posix, "../x", "/home/x"},
      {posix, "a\\b", "/home/u/a\\b"},
      {posix, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Inputs take from this folder only what they lack. "\x" has no drive and becomes C:\x; "c:x"
    // matches the drive despite its case, continues in Work\dir and keeps its small c. "E:x" names
    // another drive, of which this folder says nothing, so it starts at the root of E.
    const char* cwd = c.style == win ? "C:\\Work\\dir" : "/home/u";
    EXPECT_EQ(absolute_form(c.in, c.style, cwd), c.want);
  }
}

TEST(AbsoluteForm, UsesTheProcessFolderByDefault) {
  EXPECT_EQ(absolute_form("x/../y"), join_path(current_folder(), "y"));
  // Empty stays empty and does not turn into the current folder, as "." does.
  EXPECT_EQ(absolute_form(""), "");
}

TEST(RelativePath, IsTheDifferenceOfAbsoluteForms) {
  struct Case {
    PathStyle style;
    const char* file;
    const char* base;
    const char* want;
  };
  const Case cases[] = {
      {win, "D:\\Src\\Sub\\a.txt", "d:\\src", "Sub\\a.txt"},
      {win, "D:\\资料\\A\\x", "D:/资料/a/", "x"},
      {win, "D:\\a\\b", "D:\\a\\c\\d", "..\\..\\b"},
      {win, "D:\\a", "D:\\a\\", "."},
      {win, "D:\\x", "D:\\", "x"},
      {win, "D:\\", "D:\\x\\y", "..\\.."},
      {win, "sub\\f", "C:\\Work", "sub\\f"},
      {posix, "/a/b", "/a/B", "../b"},
      {posix, "/a", "/a/", "."},
      {posix, "/", "/a/b", "../.."},
      {posix, "x/y", "/home", "u/x/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " from " + c.base);
    const char* cwd = c.style == win ? "C:\\Work" : "/home/u";
    // For D:\a\b from D:\a\c\d the common part is D:\a, so two steps up and then b give ..\..\b.
    // Windows parts match without regard to case, yet the result keeps the file's own spelling, as
    // in Sub\a.txt; on POSIX /a/B is a different folder from /a/b, hence ../b.
    EXPECT_EQ(relative_path(c.file, c.base, c.style, cwd), c.want);
  }
}

TEST(RelativePath, FailsBetweenDrives) {
  // No number of ".." steps leads from one drive or share to another, so there is no relative path
  // to return.
  EXPECT_THROW(relative_path("D:\\a.txt", "E:\\", win, "C:\\"), PathError);
  EXPECT_THROW(relative_path("\\\\srv\\share\\a", "D:\\", win, "C:\\"), PathError);
  EXPECT_EQ(relative_path("d:\\a.txt", "D:\\", win, "C:\\"), "a.txt");
}

TEST(PathNormalForm, LowerCasesAndTurnsSlashesOnlyOnWindows) {
  // Lower case reaches beyond ASCII: Ä becomes ä, while 资料 has no case and stays.
  EXPECT_EQ(path_normal_form("D:/资料/ÄBC.TXT", win), "d:\\资料\\äbc.txt");
  EXPECT_EQ(path_normal_form("/Data/A.txt", posix), "/Data/A.txt");
}

TEST(BaseNameAndFolder, SplitAtTheLastSeparatorAndKeepRoots) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* base;
    const char* folder;
  };
  const Case cases[] = {
      {win, "D:\\x.txt", "x.txt", "D:\\"},
      {win, "D:\\", "", "D:\\"},
      {win, "D:\\a\\b\\", "", "D:\\a\\b"},
      {win, "D:/a/b.txt", "b.txt", "D:/a"},
      {win, "D:\\a\\\\b", "b", "D:\\a"},
      {win, "D:x", "x", "D:"},
      {win, "\\\\srv\\share\\f", "f", "\\\\srv\\share\\"},
      {win, "x", "x", ""},
      {posix, "/x", "x", "/"},
      {posix, "/", "", "/"},
      {posix, "/a/b", "b", "/a"},
      {posix, "a\\b", "a\\b", ""},
      {posix, "x", "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base_name(c.path, c.style), c.base);
    // A root keeps its separator, because D: alone means the current folder of that drive and not
    // D:\. Elsewhere the separators before the name are dropped, even a doubled one: D:\a\\b gives
    // D:\a. After a trailing separator the base name is empty.
    EXPECT_EQ(folder_of(c.path, c.style), c.folder);
  }
}

TEST(JoinPath, PutsOneSeparatorBetweenAndLetsRootedTailsWin) {
  struct Case {
    PathStyle style;
    const char* head;
    const char* tail;
    const char* want;
  };
  const Case cases[] = {
      {win, "D:\\a", "b", "D:\\a\\b"},
      {win, "D:\\a\\", "b", "D:\\a\\b"},
      {win, "D:\\", "b", "D:\\b"},
      {win, "D:\\a", "E:\\b", "E:\\b"},
      {win, "D:\\a", "\\b", "D:\\b"},
      {win, "D:", "b", "D:b"},
      {win, "\\\\srv\\share", "b", "\\\\srv\\share\\b"},
      {win, "", "b", "b"},
      {posix, "/a", "b", "/a/b"},
      {posix, "/a/", "b", "/a/b"},
      {posix, "/a", "/b", "/b"},
      {posix, "", "b", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " + " + c.tail);
    // A tail with its own root replaces the head, but "\b" has no drive and so keeps that of D:\a,
    // giving D:\b. "D:" and "b" are joined without a separator, since adding one would turn a
    // drive-relative path into a rooted one.
    EXPECT_EQ(join_path(c.head, c.tail, c.style), c.want);
  }
}

TEST(IsAbsolute, NeedsADriveRootOrAShareOnWindows) {
  EXPECT_TRUE(is_absolute("D:\\a", win));
  EXPECT_TRUE(is_absolute("D:/", win));
  EXPECT_TRUE(is_absolute("\\\\srv\\share", win));
  // D:a still depends on the current folder of drive D, and \a on the current drive, so neither
  // stands by itself.
  EXPECT_FALSE(is_absolute("D:a", win));
  EXPECT_FALSE(is_absolute("\\a", win));
  EXPECT_FALSE(is_absolute("a", win));
  EXPECT_TRUE(is_absolute("/a", posix));
  EXPECT_FALSE(is_absolute("D:\\a", posix));
}

TEST(SplitExt, FollowsTheSharedRule) {
  struct Case {
    const char* name;
    const char* stem;
    const char* ext;
  };
  const Case cases[] = {
      {"a.tar.gz", "a.tar", ".gz"},
      {".profile", ".profile", ""},
      {"noext", "noext", ""},
      {"a..b", "a.", ".b"},
      {"..a", "..a", ""},
      {"...", "...", ""},
      {"a.", "a", "."},
      {"报告.DOCX", "报告", ".DOCX"},
      {"", "", ""},
      {"..a.b", "..a", ".b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leading dots never begin an extension, so "..a" is all stem, while "..a.b" splits at its
    // last dot into "..a" and ".b". A final dot is an extension of its own: "a." gives "a" and
    // ".".
    const auto [stem, ext] = split_ext(c.name);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ(ext, c.ext);
  }
}

TEST(LowerExt, LooksOnlyAtTheBaseName) {
  EXPECT_EQ(lower_ext("D:\\资料\\报告.DOCX", win), ".docx");
  // The dot belongs to the folder a.b; searching the whole path would wrongly find an extension
  // here.
  EXPECT_EQ(lower_ext("D:\\a.b\\noext", win), "");
  EXPECT_EQ(lower_ext("D:\\a\\.Profile", win), "");
  EXPECT_EQ(lower_ext("/a.b/c", posix), "");
  EXPECT_EQ(lower_ext("/a/B.PDF", posix), ".pdf");
}

TEST(WindowsReservesName, DevicesTrailingDotsAndForbiddenCharacters) {
  struct Case {
    const char* name;
    bool reserved;
  };
  const Case cases[] = {
      {"CON", true},          {"nul", true},           {"aux.txt", true},
      {"Com1.tar.gz", true},  {"lpt9", true},          {"COM0", true},
      {"com\xC2\xB9.txt", true},  // COM with a superscript one
      {"CONOUT$", true},      {"prn .txt", true},      // blanks before the dot do not count
      {"a.txt.", true},       {"a.txt ", true},        {"a:b.txt", true},  // ":" names a stream
      {"a?.txt", true},       {"tab\there", true},
      {"console.txt", false}, {"auxiliary", false},    {"com10", false},
      {"lpt", false},         {".con", false},         {"a b.txt", false},
      {"报告.docx", false},   {".", false},            {"..", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A device name counts up to the first dot, without blanks before it: Com1.tar.gz and "prn
    // .txt" are reserved, com10 and .con are not. "." and ".." pass although other names ending in
    // a dot do not.
    EXPECT_EQ(windows_reserves_name(c.name), c.reserved);
  }
}

}  // namespace
}  // namespace dedup
