// Tests for acting on groups: keepers placed under free names, duplicates flattened and paired,
// failures in the rule's words, on the fake disk.
#include "engine/act_on_groups.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_run.h"
#include "tests/support/log_capture.h"

namespace dedup::engine {
namespace {

using testing::as_written;
using testing::FakeFileSystem;
using testing::FsOp;
using testing::LogCapture;

// The run on the fake disk that every test here starts from.
class ActOnGroups : public testing::FakeRun {};

// Both a.txt and a(1).txt are taken, so the search for a free name has to go on to a(2).txt.
TEST_F(ActOnGroups, KeeperMeetingAnEarlierFileTakesAFreeNameAndSaysSo) {
  fs.add_file("/out/sub/a.txt", "earlier");
  fs.add_file("/out/sub/a(1).txt", "also earlier");
  fs.add_file("/src/sub/a.txt", "new");
  const RunParams p = params("move");
  Outcomes out(p, env);
  EXPECT_EQ(as_written(place_keeper("/src/sub/a.txt", p, env, out, lines)), "/out/sub/a(2).txt");
  EXPECT_EQ(out.kept, 1u);
  EXPECT_EQ(fs.content("/out/sub/a(2).txt"), "new");
  EXPECT_EQ(fs.content("/out/sub/a.txt"), "earlier");
  EXPECT_EQ(fs.content("/out/sub/a(1).txt"), "also earlier");
  // The whole log is compared, so there is exactly one line. It names the file that stood at the
  // wanted path, not a(1).txt, which was also passed over.
  EXPECT_EQ(
      as_written(log.lines()),
      std::vector<std::string>{
          "⚠️ 输出目录中已有同名文件，保留文件改存为：/out/sub/a(2).txt"
          "（未覆盖：/out/sub/a.txt）"});
}

// The source is never put on the disk, so the copy fails. place_keeper logs that instead of
// throwing and still returns the path it aimed at, although no file stands there; only `kept`
// tells the two outcomes apart.
TEST_F(ActOnGroups, FailedKeeperIsLoggedInTheRulesWordsAndKeepsItsFolder) {
  struct Case {
    FailureLines words;
    const char* prefix;
  };
  // The first case sets only the tag and gets the default wording; the second replaces the wording
  // too.
  const Case cases[] = {
      {FailureLines{"[阶段2]"}, "[阶段2] 复制/移动失败: /src/sub/gone.txt -> /out/sub/gone.txt ("},
      {FailureLines{"[阶段2-文本]", "复制/移动失败(保留)"},
       "[阶段2-文本] 复制/移动失败(保留): /src/sub/gone.txt -> /out/sub/gone.txt ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const RunParams p = params("copy");
    Outcomes out(p, env);
    EXPECT_EQ(as_written(place_keeper("/src/sub/gone.txt", p, env, out, c.words)),
              "/out/sub/gone.txt");
    EXPECT_EQ(out.kept, 0u);
    EXPECT_EQ(fs.kind("/out/sub"), FileKind::folder);
    ASSERT_FALSE(log.lines().empty());
    // rfind with position 0 tests for a prefix. What follows the opening bracket is the error's
    // own text, which is not pinned here. Both cases write to the same log, so only its last line
    // is looked at.
    EXPECT_EQ(as_written(log.lines().back()).rfind(c.prefix, 0), 0u) << log.lines().back();
  }
}

// A file at /out makes it impossible to create /out/sub. Unlike a failed copy, this is thrown to
// the caller and leaves no line in the log.
TEST_F(ActOnGroups, KeeperWhoseFolderCannotBeCreatedEndsTheRun) {
  fs.add_file("/src/sub/a.txt", "a");
  fs.add_file("/out", "a file where the output folder must be");
  const RunParams p = params("copy");
  Outcomes out(p, env);
  EXPECT_THROW(place_keeper("/src/sub/a.txt", p, env, out, lines), FileError);
  EXPECT_TRUE(log.lines().empty());
}

// Duplicates from different folders share one flat folder, so equal names collide there. The first
// x.txt gets its own name; the second finds x.txt and the earlier run's x(1).txt taken and becomes
// x(2).txt.
TEST_F(ActOnGroups, DuplicatesAreFlattenedUnderFreeNamesAndPaired) {
  fs.add_file("/src/a/x.txt", "1");
  fs.add_file("/src/b/x.txt", "2");
  fs.add_file("/rep/x(1).txt", "left by an earlier run");
  const RunParams p = params("copy");
  Outcomes out(p, env);
  dispose_duplicate("/src/a/x.txt", "/out/k.txt", p, env, out, lines);
  dispose_duplicate("/src/b/x.txt", "/out/k.txt", p, env, out, lines);
  EXPECT_EQ(fs.content("/rep/x.txt"), "1");
  EXPECT_EQ(fs.content("/rep/x(2).txt"), "2");
  EXPECT_EQ(fs.content("/rep/x(1).txt"), "left by an earlier run");
  // A pair holds the keeper's path and then the duplicate's source path, not the name it was given
  // under /rep. Pairs stand in the order of disposal.
  EXPECT_EQ(out.pairs,
            (DupGroups{{"/out/k.txt", "/src/a/x.txt"}, {"/out/k.txt", "/src/b/x.txt"}}));
  EXPECT_TRUE(fs.exists("/src/a/x.txt"));
}

TEST_F(ActOnGroups, DeleteModeNeitherMakesNorUsesTheDuplicatesFolder) {
  fs.add_file("/src/x.txt", "1");
  const RunParams p = params("delete");
  // No keeper is placed in this test: /out/k.txt is only a name for the pair. The output folder
  // checked below is therefore the work of the set-up.
  set_up_run(p, env);
  Outcomes out(p, env);
  dispose_duplicate("/src/x.txt", "/out/k.txt", p, env, out, lines);
  EXPECT_FALSE(fs.exists("/src/x.txt"));
  EXPECT_FALSE(fs.exists("/rep"));
  EXPECT_EQ(fs.kind("/out"), FileKind::folder);
  // A deleted duplicate is paired just like one that was copied or moved.
  EXPECT_EQ(out.pairs, (DupGroups{{"/out/k.txt", "/src/x.txt"}}));
}

TEST_F(ActOnGroups, FailedDuplicateIsLoggedAndNotPaired) {
  struct Case {
    const char* mode;
    FsOp op;
    const char* path;
    const char* prefix;
  };
  // Each mode is stopped at a different point: the move when it removes its source, the copy when
  // it creates /rep, the deletion at its only step. The line for a deletion names no destination.
  const Case cases[] = {
      {"move", FsOp::remove, "/src/x.txt", "[阶段2] 处理重复失败: /src/x.txt -> /rep/x.txt ("},
      {"copy", FsOp::mkdir, "/rep", "[阶段2] 处理重复失败: /src/x.txt -> /rep/x.txt ("},
      {"delete", FsOp::remove, "/src/x.txt", "[阶段2] 删除重复失败: /src/x.txt ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case has its own disk and log queue, so that a planted failure does not reach the next
    // case and the count of one line below covers this case alone.
    FakeFileSystem disk;
    disk.add_file("/src/x.txt", "1");
    disk.fail(c.op, c.path);
    LogQueue queue;
    LogCapture capture(queue);
    const RunParams p = params(c.mode, queue);
    const Env on_disk{disk, nullptr};
    Outcomes out(p, on_disk);
    dispose_duplicate("/src/x.txt", "/out/k.txt", p, on_disk, out, lines);
    EXPECT_TRUE(out.pairs.empty());
    EXPECT_EQ(disk.content("/src/x.txt"), "1");
    // In the move case the bytes can be copied before the source refuses to go, so this also
    // checks that the copy is withdrawn.
    EXPECT_FALSE(disk.exists("/rep/x.txt"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(as_written(capture.lines()[0]).rfind(c.prefix, 0), 0u) << capture.lines()[0];
  }
}

// Duplicates are paired with the group's first keeper even when it failed and a later one landed.
// Here k1 fails and k2 is kept, yet both pairs name /out/k1.txt, where no file stands.
TEST_F(ActOnGroups, FailedKeepersDuplicatesArePairedWithItAndReportAnEmptyDigest) {
  fs.add_file("/src/k1.txt", "same");
  fs.add_file("/src/k2.txt", "same");
  fs.add_file("/src/d1.txt", "same");
  fs.add_file("/src/d2.txt", "same");
  fs.fail(FsOp::remove, "/src/k1.txt");  // the first keeper's move cannot finish
  const RunParams p = params("move");
  Outcomes out(p, env);
  const Group g{{"/src/k1.txt", "/src/k2.txt"}, {"/src/d1.txt", "/src/d2.txt"}};
  act_on_group(g, {}, p, env, out, lines);
  // Only k2 counts; the failure of k1 does not stop the rest of the group.
  EXPECT_EQ(out.kept, 1u);
  EXPECT_TRUE(fs.exists("/src/k1.txt"));
  EXPECT_FALSE(fs.exists("/out/k1.txt"));
  EXPECT_TRUE(fs.exists("/out/k2.txt"));
  ASSERT_EQ(out.pairs.size(), 2u);
  for (const auto& [kept, dup] : out.pairs) EXPECT_EQ(as_written(std::string(kept)), "/out/k1.txt");
  EXPECT_EQ(out.pairs[0].second, "/src/d1.txt");
  EXPECT_EQ(out.pairs[1].second, "/src/d2.txt");
  // The searched text starts with the line end of the row before, so the comma after it proves
  // that the first field is empty and not just the tail of a filled one. The keeper's file is not
  // there to be digested.
  const std::string report = write_report(out.pairs, "/report", q, fs);
  EXPECT_NE(as_written(fs.content(report))
                .find("\r\n,/out/k1.txt,/src/d1.txt\r\n,/out/k1.txt,/src/d2.txt\r\n"),
            std::string::npos);
}

TEST_F(ActOnGroups, CopiesTakeTheirSourcesTimeOrStandWithOneWarningLine) {
  // The line of a copy whose time the disk refused.
  const auto refused = [](const std::string& copy) {
    const FileError e("set modification time", copy,
                      std::error_code(EPERM, std::generic_category()));
    return "⚠️ 未能保留修改日期，文件已复制：" + copy + "（" + e.what() + "）";
  };
  struct Case {
    const char* mode;
    bool time_refused;
    bool duplicate_lands;  // else deleted
  };
  const Case cases[] = {
      {"copy", false, true},  {"move", false, true},  {"delete", false, false},
      {"copy", true, true},   {"move", true, true},   {"delete", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.time_refused ? ", time refused" : ""));
    FakeFileSystem disk;
    disk.add_file("/src/k.txt", "same");
    disk.add_file("/src/d.txt", "same");
    // Both times are noted before the action, because move and delete take the sources away.
    const std::int64_t keeper_time = disk.state("/src/k.txt").modified_ns;
    const std::int64_t duplicate_time = disk.state("/src/d.txt").modified_ns;
    if (c.time_refused) {
      // The failures are set on the folders and take effect for the copies made below them.
      disk.fail(FsOp::set_time, "/out");
      disk.fail(FsOp::set_time, "/rep");
    }
    LogQueue queue;
    LogCapture capture(queue);
    const RunParams p = params(c.mode, queue);
    const Env on_disk{disk, nullptr};
    Outcomes out(p, on_disk);
    act_on_group(Group{{"/src/k.txt"}, {"/src/d.txt"}}, {}, p, on_disk, out, lines);
    out.settle();

    // A refused time is a warning and not a failure: the keeper still counts, the pair is still
    // recorded, and a move still removes its source.
    EXPECT_EQ(out.kept, 1u);
    ASSERT_EQ(out.pairs.size(), 1u);
    EXPECT_EQ(as_written(std::string(out.pairs[0].first)), "/out/k.txt");
    EXPECT_EQ(out.pairs[0].second, "/src/d.txt");
    EXPECT_EQ(disk.content("/out/k.txt"), "same");
    EXPECT_EQ(disk.exists("/src/k.txt"), std::string(c.mode) == "copy");
    EXPECT_EQ(disk.exists("/rep/d.txt"), c.duplicate_lands);
    // The list stays empty when the times are kept. Otherwise the keeper's line comes before the
    // duplicate's, and in delete mode it stands alone, since no copy of the duplicate is made.
    std::vector<std::string> expected_lines;
    if (c.time_refused) {
      expected_lines.push_back(refused("/out/k.txt"));
      if (c.duplicate_lands) expected_lines.push_back(refused("/rep/d.txt"));
    }
    EXPECT_EQ(as_written(capture.lines()), expected_lines);
    // A refused time leaves the copy dated when it was made, which the fake's clock tells apart.
    EXPECT_EQ(disk.state("/out/k.txt").modified_ns == keeper_time, !c.time_refused);
    if (c.duplicate_lands) {
      EXPECT_EQ(disk.content("/rep/d.txt"), "same");
      // Comparing the two truth values checks both directions: the times must be equal when the
      // disk accepts them and must differ when it refuses.
      EXPECT_EQ(disk.state("/rep/d.txt").modified_ns == duplicate_time, !c.time_refused);
    }
  }
}

}  // namespace
}  // namespace dedup::engine
