// Tests for walk_files: top-down order, links, unlistable folders and the extension filter.
#include "engine/gather_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fake_file_system.h"
#include "tests/support/links.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

using testing::as_written;
using testing::FakeFileSystem;
using testing::FsOp;

// Takes the walk by value and drains it until next() gives an empty optional, so a caller may hand
// over a half-used walk with std::move and get the paths that remain.
std::vector<std::string> walk_all(FileWalk walk) {
  std::vector<std::string> out;
  while (auto p = walk.next()) out.push_back(*p);
  return out;
}

// /r: a.txt, sub1/, b.txt, sub2/ in that listing order; sub1 holds c.txt and deep/e.txt.
FakeFileSystem sample_tree() {
  FakeFileSystem fs;
  fs.add_file("/r/a.txt", "");
  fs.add_folder("/r/sub1");
  fs.add_file("/r/b.txt", "");
  fs.add_folder("/r/sub2");
  // deep is added before c.txt, so a walk that followed the listing straight down would give e.txt
  // before c.txt; the files-first order thus shows inside sub1 as well as in the root.
  fs.add_folder("/r/sub1/deep");
  fs.add_file("/r/sub1/deep/e.txt", "");
  fs.add_file("/r/sub1/c.txt", "");
  fs.add_file("/r/sub2/d.txt", "");
  return fs;
}

TEST(WalkFiles, YieldsAFoldersFilesBeforeItsSubtreesInListingOrder) {
  FakeFileSystem fs = sample_tree();
  // b.txt comes ahead of sub1/c.txt although sub1 is listed between a.txt and b.txt: a folder's
  // own files go out first, then its subfolders, one whole subtree at a time.
  EXPECT_EQ(as_written(walk_all(walk_files("/r", std::nullopt, fs))),
            (std::vector<std::string>{"/r/a.txt", "/r/b.txt", "/r/sub1/c.txt", "/r/sub1/deep/e.txt",
                                      "/r/sub2/d.txt"}));
}

TEST(WalkFiles, ListsEachFolderOnlyWhenItsTurnComes) {
  FakeFileSystem fs = sample_tree();
  FileWalk walk = walk_files("/r", std::nullopt, fs);
  EXPECT_EQ(as_written(walk.next().value_or("")), "/r/a.txt");
  fs.add_file("/r/sub2/late.txt", "");  // appears after the walk began, before sub2 is listed
  // What remains is b.txt, c.txt, e.txt, d.txt and late.txt. Had the walk listed the whole tree at
  // its start, d.txt would be last.
  const auto rest = walk_all(std::move(walk));
  EXPECT_EQ(as_written(rest.back()), "/r/sub2/late.txt");
}

TEST(WalkFiles, SkipsUnlistableFoldersAndAMissingRootSilently) {
  FakeFileSystem fs = sample_tree();
  // Failing sub1's listing also takes away deep/e.txt, as deep is reached through that listing;
  // b.txt and sub2 still come.
  fs.fail(FsOp::list, "/r/sub1");
  EXPECT_EQ(as_written(walk_all(walk_files("/r", std::nullopt, fs))),
            (std::vector<std::string>{"/r/a.txt", "/r/b.txt", "/r/sub2/d.txt"}));
  EXPECT_TRUE(walk_all(walk_files("/missing", std::nullopt, fs)).empty());
  // A root that is itself a file gives no paths, not even its own.
  EXPECT_TRUE(walk_all(walk_files("/r/a.txt", std::nullopt, fs)).empty());
}

TEST(WalkFiles, FiltersOnTheLowerCasedExtension) {
  struct Case {
    const char* what;
    std::optional<ExtSet> exts;
    std::vector<std::string> expected;
  };
  FakeFileSystem fs;
  for (const char* name : {"A.TXT", "b.Pdf", "c.docx", ".txt", "noext", "d.tar.txt"}) {
    fs.add_file(std::string("/r/") + name, "");
  }
  // An empty set means no filter, like an absent one, rather than a filter nothing passes. With
  // .txt and .pdf, A.TXT and b.Pdf match after lower-casing, d.tar.txt matches by its last
  // extension, and the file named just .txt counts as having no extension.
  const Case cases[] = {
      {"absent",
       std::nullopt,
       {"/r/A.TXT", "/r/b.Pdf", "/r/c.docx", "/r/.txt", "/r/noext", "/r/d.tar.txt"}},
      {"empty",
       ExtSet{},
       {"/r/A.TXT", "/r/b.Pdf", "/r/c.docx", "/r/.txt", "/r/noext", "/r/d.tar.txt"}},
      {"txt and pdf", ExtSet{".txt", ".pdf"}, {"/r/A.TXT", "/r/b.Pdf", "/r/d.tar.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(as_written(walk_all(walk_files("/r", c.exts, fs))), c.expected);
  }
}

TEST(WalkFiles, YieldsLinksToFilesButNeverEntersLinksToFolders) {
  testing::TempDir tmp;
  namespace fs = std::filesystem;
  tmp.write("top1.txt", "");
  tmp.write("top2.txt", "");
  tmp.write("sub/g.txt", "");
  tmp.write("sub/deeper/h.txt", "");
  if (!dedup::testing::make_link(tmp.at("sub"), tmp.at("link_dir"), true) ||
      !dedup::testing::make_link(tmp.at("top1.txt"), tmp.at("link_file.txt")))
    GTEST_SKIP() << "this system makes no symbolic links";
  const auto got = walk_all(walk_files(tmp.path(), std::nullopt));
  // Three paths from the root and two from sub. Entering link_dir would give g.txt and h.txt a
  // second time and make seven. The assertion guards the indexes used below.
  ASSERT_EQ(got.size(), 5u);
  // The root's own files come first, in whatever order the disk lists them.
  std::vector<std::string> top(got.begin(), got.begin() + 3);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{tmp.at("link_file.txt"), tmp.at("top1.txt"),
                                           tmp.at("top2.txt")}));
  EXPECT_EQ(got[3], tmp.at("sub/g.txt"));
  EXPECT_EQ(got[4], tmp.at("sub/deeper/h.txt"));
}

// Repeats are found by the path's normal form; files whose forms merely share a hash stay apart,
// which a hash that gives every path the same value shows.
TEST(RepeatedPaths, MarksEveryLaterSpellingOfAnEarlierPath) {
  // x.txt and its absolute form under the working folder must count as one path, so the list needs
  // the folder the test really runs in.
  const std::string cwd = std::filesystem::current_path().string();
  const std::vector<std::string> files = {"/r/a.txt",   "/r/b.txt", "/r/./a.txt", "/r/A.txt",
                                          "/r//b.txt",  "x.txt",    cwd + "/x.txt", "/r/a.txt",
                                          "/r/c/a.txt"};
#ifdef _WIN32
  // The two lists differ at index 3: /r/A.txt repeats /r/a.txt only where letter case is ignored.
  const std::vector<bool> expected = {false, false, true, true, true, false, true, true, false};
#else
  const std::vector<bool> expected = {false, false, true, false, true, false, true, true, false};
#endif
  const PathHash one_value = [](std::string_view) -> std::uint64_t { return 7; };
  for (const PathHash& hash : {PathHash(std::hash<std::string_view>{}), one_value}) {
    EXPECT_EQ(repeated_paths(files, hash), expected);
  }
  std::vector<std::string> unique;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!expected[i]) unique.push_back(files[i]);
  }
  EXPECT_EQ(unique_paths(files), unique);
  EXPECT_TRUE(repeated_paths({}).empty());
}

}  // namespace
}  // namespace dedup::engine
