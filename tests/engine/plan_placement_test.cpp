// Tests for the placement planner: kept destinations in the output tree, both path styles.
#include "engine/plan_placement.h"

#include <gtest/gtest.h>

#include <set>

#include "common/errors.h"
#include "common/file_system.h"

namespace dedup::engine {
namespace {

// One row of the table: the first five inputs and the two maps go to make_kept_dst, and the result
// must equal expected character for character, separators included.
struct KeptCase {
  const char* what;
  PathStyle style;
  const char* src_dir;
  const char* src_file;
  const char* out_dir;
  // Keyed by the full path of a source file and giving the root it came from. It wins over
  // src_dir: with src_dir D:\data1\data, a file mapped to D:\data2\data is still mirrored from the
  // latter.
  std::optional<PathMap> root_for_file;
  // Maps a root to the folder put between out_dir and the relative path. A root that is not in the
  // map, or whose alias is empty, adds no folder.
  std::optional<PathMap> root_alias;
  const char* expected;
};

TEST(MakeKeptDst, MirrorsTheFileUnderItsRootOrAliasFolder) {
  // Both roots end in the same name, data, so only the alias keeps their files apart:
  // /n/data/sub/f.txt goes to /out/data_2/sub/f.txt.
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

// No relative path leads from C:\data to a file on D:, so the call must throw. It must not fall
// back to the bare file name, as it does when src_dir is empty.
TEST(MakeKeptDst, FailsForAFileOnAnotherDrive) {
  EXPECT_THROW(make_kept_dst("C:\\data", "D:\\x.txt", "E:\\out", {}, {}, PathStyle::windows),
               PathError);
}

TEST(MakeMirroredPath, JoinsTheRelativePathToTheDestinationRoot) {
  // The root and the file spell the shared folder in different case, D:\a and d:\A. Windows style
  // still matches them, and only b\c.pdf is carried over to E:\o.
  EXPECT_EQ(make_mirrored_path("D:\\a", "d:\\A\\b\\c.pdf", "E:\\o", PathStyle::windows),
            "E:\\o\\b\\c.pdf");
  EXPECT_EQ(make_mirrored_path("/a", "/a/b/c.pdf", "/o", PathStyle::posix), "/o/b/c.pdf");
}

}  // namespace
}  // namespace dedup::engine
