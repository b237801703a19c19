// Tests for the placement planners: kept destinations and free duplicate names, both path styles.
#include "engine/plan_placement.h"

#include <gtest/gtest.h>

#include <set>

#include "common/errors.h"
#include "common/file_system.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

struct KeptCase {
  const char* what;
  PathStyle style;
  const char* src_dir;
  const char* src_file;
  const char* out_dir;
  std::optional<PathMap> root_for_file;
  std::optional<PathMap> root_alias;
  const char* expected;
};

TEST(MakeKeptDst, MirrorsTheFileUnderItsRootOrAliasFolder) {
  const PathMap two_roots_w{{"D:\\data1\\data", "data"}, {"D:\\data2\\data", "data_2"}};
  const PathMap two_roots_p{{"/m/data", "data"}, {"/n/data", "data_2"}};
  // clang-format off
  const KeptCase cases[] = {
      {"single root", PathStyle::windows, "D:\\data", "D:\\data\\sub\\f.txt", "E:\\out", {}, {},
       "E:\\out\\sub\\f.txt"},
      {"mixed separators and dots", PathStyle::windows, "D:/data/", "D:/data/sub/./x/../f.txt",
       "E:\\out\\", {}, {}, "E:\\out\\sub\\f.txt"},
      {"letter case of the root differs", PathStyle::windows, "d:\\DATA", "D:\\data\\Sub\\f.txt",
       "E:\\out", {}, {}, "E:\\out\\Sub\\f.txt"},
      {"drive root as source root", PathStyle::windows, "D:\\", "D:\\a\\b.txt", "E:\\out", {}, {},
       "E:\\out\\a\\b.txt"},
      {"no source root: the file's own folder", PathStyle::windows, "", "D:\\x\\y\\f.txt",
       "E:\\out", {}, {}, "E:\\out\\f.txt"},
      {"second of two aliased roots", PathStyle::windows, "D:\\data1\\data",
       "D:\\data2\\data\\sub\\f.txt", "E:\\out",
       PathMap{{"D:\\data2\\data\\sub\\f.txt", "D:\\data2\\data"}}, two_roots_w,
       "E:\\out\\data_2\\sub\\f.txt"},
      {"root entry without an alias mirrors", PathStyle::windows, "D:\\data1\\data",
       "D:\\other\\g.txt", "E:\\out", PathMap{{"D:\\other\\g.txt", "D:\\other"}}, two_roots_w,
       "E:\\out\\g.txt"},
      {"empty alias text mirrors", PathStyle::windows, "D:\\r", "D:\\r\\s\\f.txt", "E:\\out", {},
       PathMap{{"D:\\r", ""}}, "E:\\out\\s\\f.txt"},
      {"posix single root", PathStyle::posix, "/data", "/data/sub/f.txt", "/out", {}, {},
       "/out/sub/f.txt"},
      {"posix root folder", PathStyle::posix, "/", "/a/b.txt", "/out/", {}, {}, "/out/a/b.txt"},
      {"posix alias", PathStyle::posix, "/m/data", "/n/data/sub/f.txt", "/out",
       PathMap{{"/n/data/sub/f.txt", "/n/data"}}, two_roots_p, "/out/data_2/sub/f.txt"},
      {"posix letter case matters", PathStyle::posix, "/Data", "/Data/f.TXT", "/out", {}, {},
       "/out/f.TXT"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        make_kept_dst(c.src_dir, c.src_file, c.out_dir,
                      c.root_for_file ? Snapshot(FileRoots(*c.root_for_file)) : std::nullopt,
                      c.root_alias, c.style),
        c.expected);
  }
}

TEST(MakeKeptDst, FailsForAFileOnAnotherDrive) {
  EXPECT_THROW(make_kept_dst("C:\\data", "D:\\x.txt", "E:\\out", {}, {}, PathStyle::windows),
               PathError);
}

TEST(MakeMirroredPath, JoinsTheRelativePathToTheDestinationRoot) {
  EXPECT_EQ(make_mirrored_path("D:\\a", "d:\\A\\b\\c.pdf", "E:\\o", PathStyle::windows),
            "E:\\o\\b\\c.pdf");
  EXPECT_EQ(make_mirrored_path("/a", "/a/b/c.pdf", "/o", PathStyle::posix), "/o/b/c.pdf");
}

struct UniqueCase {
  const char* what;
  PathStyle style;
  const char* dir;
  const char* name;
  std::set<std::string> taken;  // in the style's identity form
  const char* expected;
};

TEST(MakeUniquePath, CountsUpUntilTheNameIsFree) {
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
    EXPECT_EQ(make_unique_path(c.dir, c.name, exists, c.style), c.expected);
  }
}

TEST(MakeUniquePath, TestsExistenceOnDiskAtTheMomentOfTheCall) {
  testing::TempDir tmp;
  tmp.write("x.txt", "1");
  tmp.write("x(1).txt", "2");
  EXPECT_EQ(make_unique_path(tmp.path(), "x.txt"), tmp.at("x(2).txt"));
  tmp.write("x(2).txt", "3");
  EXPECT_EQ(make_unique_path(tmp.path(), "x.txt"), tmp.at("x(3).txt"));
}

}  // namespace
}  // namespace dedup::engine
