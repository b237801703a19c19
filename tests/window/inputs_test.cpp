// Input sources without Tk: path cleaning, the extension filter, root aliases, default folders and
// the resolution of sources over a real temporary folder.
#include "window/inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dedup::window {
namespace {

using testing::TempDir;
using engine::PathMap;

// Outer white space goes first, the full-width blank U+3000 included, then enclosing braces and
// quotes, so {"D:/q r"} loses both layers. One string may hold several names, of which the first
// is returned. Inside the text a single blank is kept, while two blanks in a row or a line break
// end the path, even between quotes: "D:/my  docs/a.txt" gives D:/my. Tcl's own special
// characters, [ ] and $, must come back as they are.
TEST(SafeUnbracedPath, CleansDialogAndDropText) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  D:/a.txt \t\n", "D:/a.txt"},
      {"{D:/my docs/a.txt}", "D:/my docs/a.txt"},
      {"\"D:/a b.txt\"", "D:/a b.txt"},
      {"'D:/a b.txt'", "D:/a b.txt"},
      {"{\"D:/q r\"}", "D:/q r"},
      {"\"", ""},
      {"{}", ""},
      {"{a b}}", "a b}"},
      {"{D:/a b/x.txt} {D:/c d/y.txt}", "D:/a b/x.txt"},
      {" {{a} {b}", " {{a"},  // before "} {": braces go from the ends, white space stays
      {"D:/my  docs/a.txt", "D:/my"},
      {"\"D:/my  docs/a.txt\"", "D:/my"},
      {"/a\nb", "/a"},
      {"/a\rb", "/a"},
      {"/资料/[exec touch pwned]/$env(HOME)", "/资料/[exec touch pwned]/$env(HOME)"},
      {"/x/a\\\"b", "/x/a\\\"b"},
      {"\u3000/全角空白\u3000", "/全角空白"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(safe_unbraced_path(c.in), c.out);
  }
}

// Traced for " TXT ; .PDF;;": the split at semicolons gives " TXT ", " .PDF" and two empty pieces;
// trimming, lower-casing and the missing dot turn the first two into .txt and .pdf, and the blank
// ones are dropped. The list keeps its order and its duplicates, and lower-casing reaches beyond
// ASCII.
TEST(ParseExts, SplitsTrimsLowerCasesAndPrefixesADot) {
  using List = std::vector<std::string>;
  struct Case {
    const char* in;
    List out;
  };
  const Case cases[] = {
      {".txt;.docx;.pdf", {".txt", ".docx", ".pdf"}},
      {" TXT ; .PDF;;", {".txt", ".pdf"}},
      {"", {}},
      {";", {}},
      {" ; ;\u3000", {}},
      {".txt；.docx", {".txt；.docx"}},  // a full-width semicolon separates nothing
      {"*.txt", {".*.txt"}},             // no wildcards
      {".txt;txt;.TXT", {".txt", ".txt", ".txt"}},
      {"ÄÖ", {".äö"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_exts(c.in), c.out);
  }
  // Text that names no extension gives no value rather than an empty set: no value lets every file
  // through, where an empty set would match none. The set also folds the duplicates that
  // parse_exts keeps.
  EXPECT_FALSE(allowed_exts_of(";").has_value());
  EXPECT_EQ(allowed_exts_of(".PDF;pdf"), engine::ExtSet{".pdf"});
}

// Aliases are handed out in the order of the roots, keyed by the absolute, normalised root. A
// single root gets an empty map, since nothing has to be told apart. A taken name gets the first
// free number from 2 up: for /z/data after data and data_2 that is data_3. The number is added to
// the root's whole own name, so a root called data_2 whose name is taken becomes data_2_2, not
// data_3.
TEST(BuildRootAliases, GivesEveryRootItsOwnAlias) {
  struct Case {
    const char* name;
    PathStyle style;
    std::vector<std::string> roots;
    PathMap out;
  };
  const auto W = PathStyle::windows;
  const auto P = PathStyle::posix;
  const Case cases[] = {
      {"none", P, {}, {}},
      {"one root mirrors directly", P, {"/a/data"}, {}},
      {"empty roots do not count", P, {"", "/a/data"}, {}},
      {"same names count up", P, {"/x/data", "/y/data", "/z/data"},
       {{"/x/data", "data"}, {"/y/data", "data_2"}, {"/z/data", "data_3"}}},
      {"numbered alias taken by a later name", P, {"/x/data", "/y/data_2", "/z/data"},
       {{"/x/data", "data"}, {"/y/data_2", "data_2"}, {"/z/data", "data_3"}}},
      {"numbered alias taken by an earlier name", P, {"/x/data_2", "/y/data", "/z/data"},
       {{"/x/data_2", "data_2"}, {"/y/data", "data"}, {"/z/data", "data_3"}}},
      {"base taken by an earlier numbered alias", P, {"/x/data", "/y/data", "/z/data_2"},
       {{"/x/data", "data"}, {"/y/data", "data_2"}, {"/z/data_2", "data_2_2"}}},
      {"letter case differs on POSIX", P, {"/x/Data", "/y/data"},
       {{"/x/Data", "Data"}, {"/y/data", "data"}}},
      {"slash is the root", P, {"/", "/srv/root"}, {{"/", "root"}, {"/srv/root", "root_2"}}},
      {"relative roots and trailing separators", P, {"a/b/", "c"},
       {{"/w/a/b", "b"}, {"/w/c", "c"}}},
      {"letter case folds on Windows", W, {"D:\\x\\Data", "E:\\data", "F:\\DATA"},
       {{"D:\\x\\Data", "Data"}, {"E:\\data", "data_2"}, {"F:\\DATA", "DATA_3"}}},
      {"drive roots", W, {"D:\\", "E:/"}, {{"D:\\", "root"}, {"E:\\", "root_2"}}},
      {"both separators", W, {"D:/资料/报告/", "D:\\资料\\报告 2"},
       {{"D:\\资料\\报告", "报告"}, {"D:\\资料\\报告 2", "报告 2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The working folder is passed in, so relative roots resolve alike on every machine: a/b/
    // becomes /w/a/b. It also lets the Windows rows run on a POSIX system.
    EXPECT_EQ(build_root_aliases(c.roots, c.style, c.style == W ? "C:\\w" : "/w"), c.out);
  }
}

TEST(DeriveOutAndRepeat, PlacesDefaultsBesideTheSource) {
  struct Case {
    const char* src;
    PathStyle style;
    DefaultFolders out;
  };
  const auto W = PathStyle::windows;
  const auto P = PathStyle::posix;
  const Case cases[] = {
      {"/home/u/资料", P, {"/home/u/资料_去重输出", "/home/u/资料_重复收纳", "/home/u"}},
      {"/home/u/my  docs///", P,
       {"/home/u/my  docs_去重输出", "/home/u/my  docs_重复收纳", "/home/u"}},
      {"/top", P, {"/top_去重输出", "/top_重复收纳", "/"}},
      {"rel/x", P, {"/w/rel/x_去重输出", "/w/rel/x_重复收纳", "/w/rel"}},
      {"/", P, {"/root_去重输出", "/root_重复收纳", "/"}},
      {"D:\\资料", W, {"D:\\资料_去重输出", "D:\\资料_重复收纳", "D:\\"}},
      {"D:/a b/c/", W, {"D:\\a b\\c_去重输出", "D:\\a b\\c_重复收纳", "D:\\a b"}},
      {"D:\\", W, {"D:\\root_去重输出", "D:\\root_重复收纳", "D:\\"}},
      {"D:/", W, {"D:\\root_去重输出", "D:\\root_重复收纳", "D:\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(derive_out_and_repeat(c.src, c.style, c.style == W ? "C:\\w" : "/w"), c.out);
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own TempDir
// and may reuse folder names.
class ResolveSources : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string at(const std::string& rel) const { return tmp.at(rel); }
};

TEST_F(ResolveSources, FolderThenFileInsideItResolvesTheFileOnceUnderTheFolder) {
  tmp.write("src/a.txt", "a");
  tmp.write("src/sub/b.docx", "b");
  tmp.write("src/sub/c.jpg", "c");
  // The third source, src/./sub/../, is src again once normalised, so it must add neither files
  // nor a root. c.jpg is in the folder but falls to the filter.
  const auto r = resolve_sources({at("src"), at("src/sub/b.docx"), at("src") + "/./sub/../"},
                                 ".txt;.docx;.pdf");
  EXPECT_EQ(r.resolved_files, (std::vector<std::string>{at("src/a.txt"), at("src/sub/b.docx")}));
  // The file's own folder differs from the first root, so it is recorded as a second root; the
  // file stays under the first.
  EXPECT_EQ(r.source_roots, (std::vector<std::string>{at("src"), at("src/sub")}));
  // One entry per resolved file, in the same order, each an index into source_roots. Both are 0,
  // as b.docx was first met while walking src.
  EXPECT_EQ(r.root_of_file, (std::vector<std::uint32_t>{0, 0}));
  // The second root is enough to bring in aliases, although no file is assigned to it.
  EXPECT_EQ(r.root_alias, (PathMap{{at("src"), "src"}, {at("src/sub"), "sub"}}));
  EXPECT_EQ(r.primary_root, at("src"));
}

// Only what a run can read and copy is listed: a pipe would hang it, a device would be copied as an
// endless or empty file, and a dangling link leads nowhere; a link to a file is taken.
TEST_F(ResolveSources, ListsRegularFilesAndLinksToThemOnly) {
  tmp.write("src/a.txt", "a");
  // Asserted, because without the pipe the comparison below would pass having checked nothing.
  ASSERT_EQ(::mkfifo(at("src/pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_symlink(at("src/a.txt"), at("src/link.txt"));
  // create_symlink does not look at its target, so a link to a name that was never written can be
  // made.
  std::filesystem::create_symlink(at("src/gone.txt"), at("src/dangling.txt"));
  std::filesystem::create_symlink("/dev/zero", at("src/zero.txt"));
  // The pipe and the device link are also given as sources of their own, so the walk through a
  // folder and the handling of a single file must both refuse them. The empty filter admits any
  // name, which leaves the kind of file as the only reason to drop one.
  const auto r = resolve_sources({at("src"), at("src/pipe.txt"), at("src/zero.txt")}, "");
  EXPECT_EQ(r.resolved_files, (std::vector<std::string>{at("src/a.txt"), at("src/link.txt")}));
}

TEST_F(ResolveSources, TwoFoldersNamedDataGetDataAndData2) {
  tmp.write("一/data/x.txt", "1");
  tmp.write("二 二/data/y.pdf", "2");
  // The folder that sorts last is given first, which separates the two orders: aliases and the
  // primary root follow the sources, the file list does not.
  const auto r = resolve_sources({at("二 二/data"), at("一/data")}, ".txt;.docx;.pdf");
  EXPECT_EQ(r.root_alias, (PathMap{{at("二 二/data"), "data"}, {at("一/data"), "data_2"}}));
  // Sorted by normal form, not by source order.
  EXPECT_EQ(r.resolved_files, (std::vector<std::string>{at("一/data/x.txt"), at("二 二/data/y.pdf")}));
  EXPECT_EQ(r.primary_root, at("二 二/data"));
}

// A source file's folder becomes a root before the filter has its say. Were B dropped along with
// y.jpg, A would be the only root and would lose its alias.
TEST_F(ResolveSources, FilesOnlyMakeRootsOfTheirFoldersEvenWhenFilteredOut) {
  tmp.write("A/x.txt", "x");
  tmp.write("B/y.jpg", "y");
  const auto r = resolve_sources({at("A/x.txt"), at("B/y.jpg")}, ".txt");
  EXPECT_EQ(r.resolved_files, std::vector<std::string>{at("A/x.txt")});
  EXPECT_EQ(r.source_roots, (std::vector<std::string>{at("A"), at("B")}));
  EXPECT_EQ(r.root_alias, (PathMap{{at("A"), "A"}, {at("B"), "B"}}));
  EXPECT_EQ(r.primary_root, at("A"));
}

TEST_F(ResolveSources, FilterTextDecidesWhichFilesCount) {
  tmp.write("d/a.TXT", "");
  tmp.write("d/b.jpg", "");
  tmp.write("d/noext", "");
  struct Case {
    const char* filter;
    std::size_t files;
  };
  // ".txt" also takes a.TXT, as the file's extension is compared without regard to case. ";" holds
  // no extension and so admits all three files, noext included. The full-width semicolon leaves
  // one long extension that no file has.
  const Case cases[] = {{".txt", 1}, {"", 3}, {";", 3}, {".txt；.jpg", 0}, {"*.txt", 0}, {"JPG", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(resolve_sources({at("d")}, c.filter).resolved_files.size(), c.files);
  }
}

TEST_F(ResolveSources, PrimaryRootIsTheFirstExistingFolderElseTheFirstSourcesFolder) {
  tmp.write("files/a.txt", "");
  tmp.write("later/b.txt", "");
  // An existing folder wins although a file comes before it in the sources.
  EXPECT_EQ(resolve_sources({at("files/a.txt"), at("later")}, "").primary_root, at("later"));
  // A folder source that has since vanished: its parent.
  const auto r = resolve_sources({at("gone/folder"), at("files/a.txt")}, "");
  // No source is an existing folder here, so the first one decides by its path alone, and its
  // parent need not exist either.
  EXPECT_EQ(r.primary_root, at("gone"));
  EXPECT_EQ(r.resolved_files, std::vector<std::string>{at("files/a.txt")});
  // With no sources there is no folder to name, and the empty string says so.
  EXPECT_EQ(resolve_sources({}, "").primary_root, "");
}

}  // namespace
}  // namespace dedup::window
