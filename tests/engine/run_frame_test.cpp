// Tests for the run's set-up and close, on the fake disk.
#include "engine/run_frame.h"

#include <gtest/gtest.h>

#include <regex>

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
class RunFrame : public testing::FakeRun {};

TEST_F(RunFrame, RunOverNoFilesMakesItsFoldersAndAHeaderOnlyReport) {
  const RunParams p = params("copy");
  const RunRecord record = set_up_run(p, env);
  EXPECT_EQ(fs.kind("/out"), FileKind::folder);
  EXPECT_EQ(fs.kind("/rep"), FileKind::folder);
  // No pairs and a processed count of 0 stand for a run that was given no files; the closing text
  // is passed in and reappears at the head of the second log line.
  const RunResult r = finish_run({}, 0, "🎉 完成", record, p, env);
  EXPECT_EQ((RunResult{r.processed, r.duplicates, as_written(r.report_path)}),
            (RunResult{0, 0, "/report/duplicate_report.csv"}));
  // Only the length is compared: three bytes beyond the header line and its CRLF, so a single data
  // row would break the match.
  EXPECT_EQ(fs.content(r.report_path).size(),
            3 + std::string("group_hash(内容哈希),保留文件(已放到输出),"
                            "重复源文件(原路径)\r\n")
                    .size());
  // ASSERT stops the test here on a wrong count, since the lines below index into the log.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(as_written(log.lines()[0]), "✅ 已生成报告：/report/duplicate_report.csv");
  // The elapsed time differs from run to run, so the pattern fixes only its form, one decimal and
  // "s"; regex_match must cover the whole line.
  EXPECT_TRUE(std::regex_match(
      log.lines()[1], std::regex("🎉 完成：处理 0 个文件，发现重复 0 个；耗时 [0-9]+\\.[0-9]s")))
      << log.lines()[1];
}

TEST_F(RunFrame, UnwritableReportStillFinishesTheRunWithoutAPath) {
  fs.add_folder("/report");
  fs.fail(FsOp::create, "/report/duplicate_report.csv");
  const RunParams p = params("copy");
  // The one pair gives duplicates 1, while the 2 passed in comes back as processed.
  const RunResult r =
      finish_run({{"/out/k", "/src/d"}}, 2, "🎉 按名称去重完成", set_up_run(p, env), p, env);
  EXPECT_EQ(r, (RunResult{2, 1, ""}));
  ASSERT_EQ(log.lines().size(), 2u);
  // rfind from position 0 is a prefix test, leaving the reason after it open.
  EXPECT_EQ(log.lines()[0].rfind("⚠️ 报告写入失败：", 0), 0u);
  EXPECT_EQ(log.lines()[1].rfind("🎉 按名称去重完成：处理 2 个文件，发现重复 1 个；耗时 ", 0), 0u);
}

TEST_F(RunFrame, SetUpFailsWhenARunFolderCannotBeMade) {
  struct Case {
    const char* mode;
    const char* refused;
    bool fails;
  };
  // Refusing "/rep" is fatal to "move" but not to "delete", whose set-up must succeed without that
  // folder.
  const Case cases[] = {{"copy", "/out", true}, {"move", "/rep", true}, {"delete", "/rep", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.refused);
    // A new disk for each case keeps one refusal from reaching the next.
    FakeFileSystem disk;
    disk.fail(FsOp::mkdir, c.refused);
    if (c.fails) {
      EXPECT_THROW(set_up_run(params(c.mode), Env{disk, nullptr}), FileError);
    } else {
      EXPECT_NO_THROW(set_up_run(params(c.mode), Env{disk, nullptr}));
    }
  }
}

}  // namespace
}  // namespace dedup::engine
