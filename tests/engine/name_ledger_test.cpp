// NameLedger and the free names a run chooses: the first free counter from 1, found from one
// listing a folder and the run's own placements rather than by testing every taken name.
#include "engine/name_ledger.h"

#include <gtest/gtest.h>

#include <set>
#include <system_error>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/path_forms.h"
#include "engine/group_by_content.h"
#include "engine/run_frame.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/rule_harness.h"

namespace dedup::engine {
namespace {

/// A fake disk that counts what a planner of names asks it.
class CountingDisk : public testing::FakeFileSystem {
 public:
  std::size_t kinds = 0;
  std::size_t listings = 0;
  FileKind kind(const std::string& path) override {
    ++kinds;
    return FakeFileSystem::kind(path);
  }
  std::vector<FolderEntry> list_folder(const std::string& path) override {
    ++listings;
    return FakeFileSystem::list_folder(path);
  }
};

std::string search(NameLedger& names, const std::string& folder, const std::string& file) {
  const std::string path =
      names.first_free(folder, file, [&](const std::string& p) { return names.holds(p); });
  names.take(path);
  return path;
}

struct UniqueCase {
  const char* what;
  PathStyle style;
  const char* dir;
  const char* name;
  std::set<std::string> taken;  // in the style's identity form
  const char* expected;
};

TEST(NameLedger, FirstFreeCountsUpUntilTheNameIsFree) {
  // clang-format off
  const UniqueCase cases[] = {
      {"free name", PathStyle::posix, "/rep", "x.txt", {}, "/rep/x.txt"},
      {"second x.txt", PathStyle::posix, "/rep", "x.txt", {"/rep/x.txt"}, "/rep/x(1).txt"},
      {"third x.txt", PathStyle::posix, "/rep", "x.txt", {"/rep/x.txt", "/rep/x(1).txt"},
       "/rep/x(2).txt"},
      {"leading dot only is no extension", PathStyle::posix, "/rep", ".txt", {"/rep/.txt"},
       "/rep/.txt(1)"},
      {"no extension", PathStyle::posix, "/rep", "README", {"/rep/README"}, "/rep/README(1)"},
      {"last extension only", PathStyle::posix, "/rep", "a.tar.gz", {"/rep/a.tar.gz"},
       "/rep/a.tar(1).gz"},
      {"gap in the counters is not filled later", PathStyle::posix, "/rep", "x.txt",
       {"/rep/x.txt", "/rep/x(1).txt", "/rep/x(3).txt"}, "/rep/x(2).txt"},
      {"windows existence blind to case", PathStyle::windows, "D:\\rep", "A.txt",
       {"d:\\rep\\a.txt"}, "D:\\rep\\A(1).txt"},
      {"windows drive root", PathStyle::windows, "D:\\", "x.txt", {"d:\\x.txt"}, "D:\\x(1).txt"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto exists = [&](const std::string& p) {
      return c.taken.contains(path_normal_form(p, c.style));
    };
    testing::FakeFileSystem disk;
    NameLedger names(disk, c.style);
    EXPECT_EQ(names.first_free(c.dir, c.name, exists), c.expected);
  }
}

TEST(NameLedger, TakesTheFirstFreeCounterAroundNamesOnDiskAndAFreedOne) {
  CountingDisk disk;
  disk.add_file("/rep/f.txt", "old");
  disk.add_file("/rep/f(2).txt", "old");
  disk.add_file("/rep/g.txt", "old");
  NameLedger names(disk, PathStyle::posix);
  std::vector<std::string> chosen;
  for (int i = 0; i < 4; ++i) chosen.push_back(search(names, "/rep", "f.txt"));
  EXPECT_EQ(chosen, (std::vector<std::string>{"/rep/f(1).txt", "/rep/f(3).txt", "/rep/f(4).txt",
                                               "/rep/f(5).txt"}));
  EXPECT_EQ(search(names, "/rep", "g.txt"), "/rep/g(1).txt");
  EXPECT_EQ(search(names, "/rep", "h.txt"), "/rep/h.txt");
  // An action that placed f(1).txt failed and took its copy away: the name is free again, and the
  // next search, wherever the last one stopped, finds it.
  EXPECT_FALSE(names.recheck("/rep/f(1).txt"));
  EXPECT_EQ(search(names, "/rep", "f.txt"), "/rep/f(1).txt");
  EXPECT_EQ(search(names, "/rep", "f.txt"), "/rep/f(6).txt");
  // Something another program put there after the listing shows once asked again.
  disk.add_file("/rep/f(7).txt", "theirs");
  EXPECT_TRUE(names.recheck("/rep/f(7).txt"));
  EXPECT_EQ(search(names, "/rep", "f.txt"), "/rep/f(8).txt");
  EXPECT_EQ(disk.listings, 1u);
}

TEST(NameLedger, ManyCopiesOfOneNameCostTwoTestsEachNotOneAName) {
  CountingDisk disk;
  NameLedger names(disk, PathStyle::posix);
  std::size_t tests = 0;
  const auto counted = [&](const std::string& p) {
    ++tests;
    return names.holds(p);
  };
  for (int i = 0; i < 500; ++i) names.take(names.first_free("/rep", "f5.txt", counted));
  // The n-th copy tests the name the last one took, then its own: two a copy, not n.
  EXPECT_LE(tests, 2u * 500);
  EXPECT_TRUE(names.holds("/rep/f5(499).txt"));
  EXPECT_FALSE(names.holds("/rep/f5(500).txt"));
  EXPECT_EQ(disk.kinds, 0u);
  EXPECT_EQ(disk.listings, 1u);
}

TEST(NameLedger, MakesEachFolderOnceAndReadsNoneThatIsNotThere) {
  CountingDisk disk;
  NameLedger names(disk, PathStyle::posix);
  EXPECT_FALSE(names.holds("/out/a/x.txt"));  // no folder yet: nothing stands there
  for (int i = 0; i < 3; ++i) names.ensure_folder("/out/a");
  EXPECT_EQ(disk.kind("/out/a"), FileKind::folder);
  EXPECT_EQ(disk.kinds, 2u);  // one look before making it, and the check above
}

TEST(NameLedger, ListsOnlyFoldersItDidNotMake) {
  CountingDisk disk;
  disk.add_file("/out/old/x.txt", "earlier run");
  NameLedger names(disk, PathStyle::posix);
  names.ensure_folder("/out/new");
  names.ensure_folder("/out/old");
  // A folder made here holds only what the run places: no listing is needed to know that.
  EXPECT_FALSE(names.holds("/out/new/x.txt"));
  names.take("/out/new/x.txt");
  EXPECT_TRUE(names.holds("/out/new/x.txt"));
  EXPECT_EQ(disk.listings, 0u);
  // One that stood there already is listed, and what it held is seen.
  EXPECT_TRUE(names.holds("/out/old/x.txt"));
  EXPECT_EQ(disk.listings, 1u);
}

/// A fake disk on which another program puts a file at `target` just before the run publishes
/// its copy there, and on which the first copy to `refused` fails.
class OutsiderDisk : public testing::FakeFileSystem {
 public:
  std::string target;
  std::string refused;
  std::unique_ptr<StagedFile> create_staged(const std::string& dst) override {
    // The run joins names in the platform's style; the test names them as it joins them too.
    if (path_normal_form(dst) == path_normal_form(target)) {
      add_file(dst, "theirs");
      target.clear();
    }
    if (path_normal_form(dst) == path_normal_form(refused)) {
      refused.clear();
      throw FileError("create", dst, std::make_error_code(std::errc::permission_denied));
    }
    return FakeFileSystem::create_staged(dst);
  }
};

// Copies of one file from 120 folders land in the flat duplicates folder under the first free
// counters, around names that stood there before the run, one another program takes meanwhile,
// and one a failed copy leaves free; nothing that stood there is replaced.
TEST(NameLedger, ARunsDuplicatesTakeTheFirstFreeCountersAndReplaceNothing) {
  OutsiderDisk disk;
  constexpr int kFolders = 120;
  for (int i = 0; i < kFolders; ++i) disk.add_file("/r/src/d" + std::to_string(i) + "/f.txt", "same");
  const std::string duplicates = "/r/rep/duplicates";
  const auto in_duplicates = [&](const std::string& name) { return join_path(duplicates, name); };
  disk.add_file(in_duplicates("f(2).txt"), "earlier run");
  disk.add_file(in_duplicates("f(7).txt"), "earlier run");
  disk.target = in_duplicates("f(4).txt");
  // The copy planned at f(5).txt fails: the name stays free for the next copy.
  disk.refused = in_duplicates("f(5).txt");
  testing::Harness h;
  RunParams p = h.params("/r", "copy", std::nullopt);
  p.repeat_dir = duplicates;
  const Env env{disk, nullptr};
  const RunResult result = dedupe_process(p, env);
  EXPECT_EQ(result.duplicates, static_cast<std::size_t>(kFolders - 2));

  std::set<std::string> names;
  for (const std::string& f : disk.files()) {
    if (path_normal_form(folder_of(f)) == path_normal_form(duplicates)) names.insert(base_name(f));
  }
  std::set<std::string> expected = {"f(2).txt", "f(4).txt", "f(7).txt"};
  for (int i = 0, placed = 0; placed < kFolders - 2; ++i) {
    const std::string name = i == 0 ? "f.txt" : "f(" + std::to_string(i) + ").txt";
    if (expected.insert(name).second) ++placed;
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(disk.content(in_duplicates("f(2).txt")), "earlier run");
  EXPECT_EQ(disk.content(in_duplicates("f(7).txt")), "earlier run");
  EXPECT_EQ(disk.content(in_duplicates("f(4).txt")), "theirs");
}

}  // namespace
}  // namespace dedup::engine
