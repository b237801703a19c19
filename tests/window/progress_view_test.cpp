// The progress bar's value, its status line and the time-left estimate, without Tk.
#include "window/progress_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window/time_left.h"

namespace dedup::window {
namespace {

using engine::RunStage;
using engine::StageCounts;

constexpr std::uint64_t MB = 1024 * 1024;

StageCounts counts(RunStage stage, std::uint64_t files_done, std::optional<std::uint64_t> files,
                   std::uint64_t bytes_done, std::optional<std::uint64_t> bytes) {
  return {stage, files_done, files, bytes_done, bytes};
}

TEST(ProgressView, ShowsTheStageItsFilesAndBytesAndMovesByBytesWhereKnown) {
  struct Case {
    const char* why;
    StageCounts counts;
    std::optional<double> left;
    ProgressView view;
    std::uint64_t failed = 0;
  };
  const Case cases[] = {
      {"before any stage", counts(RunStage::none, 0, {}, 0, {}), std::nullopt,
       {false, 0, "准备中…"}},
      {"a walk knows no total", counts(RunStage::scan, 42, {}, 0, {}), std::nullopt,
       {false, 0, "扫描：42 个文件"}},
      {"a listed scan goes by files; its bytes have no total yet",
       counts(RunStage::scan, 3, 10, 1536, {}), std::nullopt, {true, 300, "扫描：3/10 个文件，1.5 KB"}},
      {"bytes rule where their total is known", counts(RunStage::output, 100, 500, 3 * MB, 4 * MB),
       120.0, {true, 750, "输出：100/500 个文件，3.0 MB/4.0 MB，剩余约 2 分钟"}},
      {"empty files: by files", counts(RunStage::output, 1, 4, 0, 0), std::nullopt,
       {true, 250, "输出：1/4 个文件，0 B/0 B"}},
      {"nothing to do is done", counts(RunStage::compare_and_output, 0, 0, 0, 0), std::nullopt,
       {true, 1000, "比对并输出：0/0 个文件，0 B/0 B"}},
      {"a finished stage", counts(RunStage::compare_and_output, 7, 7, 9 * MB, 9 * MB),
       std::nullopt, {true, 1000, "比对并输出：7/7 个文件，9.0 MB/9.0 MB"}},
      {"a run closed with failures says how many",
       counts(RunStage::output, 7, 7, 9 * MB, 9 * MB), std::nullopt,
       {true, 1000, "输出：7/7 个文件，9.0 MB/9.0 MB，2 个文件处理失败"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(progress_view(c.counts, c.left, c.failed), c.view);
  }
}

TEST(SizeText, UsesTheUnitThatKeepsTheNumberShort) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1023 * 1024 + 1000, "1.0 MB"},  // not "1024.0 KB"
      {12 * MB + MB / 2, "12.5 MB"},
      {5ull * 1024 * MB, "5.0 GB"},
      {3ull * 1024 * 1024 * MB, "3.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(TimeLeftText, RoundsSoThatTheNumberDoesNotFlicker) {
  const std::pair<double, const char*> cases[] = {
      {0, "剩余不到 10 秒"},       {9.9, "剩余不到 10 秒"},      {10, "剩余约 10 秒"},
      {41, "剩余约 50 秒"},        {59.5, "剩余约 60 秒"},       {60, "剩余约 1 分钟"},
      {61, "剩余约 2 分钟"},       {3599, "剩余约 60 分钟"},     {3600, "剩余约 1 小时"},
      {3900, "剩余约 1 小时 5 分钟"}, {7190, "剩余约 2 小时"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

// The estimate at each of `readings` (time, bytes done) of one stage of 10,000 bytes.
std::vector<std::optional<double>> estimates(
    TimeLeft& t, const std::vector<std::pair<double, std::uint64_t>>& readings,
    RunStage stage = RunStage::output) {
  std::vector<std::optional<double>> out;
  for (const auto& [now, done] : readings) {
    out.push_back(t.update(now, counts(stage, 0, 10, done, 10000)));
  }
  return out;
}

TEST(TimeLeft, TellsNothingInAStagesFirstSecondsThenGoesByTheRecentRate) {
  TimeLeft t;
  // 100 bytes a second: quiet for the first three seconds, then 95 s for the 9,500 bytes left.
  const auto steady = estimates(t, {{0, 0}, {1, 100}, {2.9, 290}, {3, 300}, {5, 500}});
  EXPECT_EQ(steady, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt,
                                                        97.0, 95.0}));
  // Five times as fast from then on: ten seconds later the window holds only the fast part, and
  // 4,500 bytes are left at 500 a second.
  std::vector<std::pair<double, std::uint64_t>> fast;
  for (int s = 6; s <= 15; ++s) fast.emplace_back(s, 500 + (s - 5) * 500);
  const auto after = estimates(t, fast);
  ASSERT_TRUE(after.front() && after.back());
  EXPECT_DOUBLE_EQ(*after.back(), 9.0);
  EXPECT_DOUBLE_EQ(*after.front(), 9000.0 / (1000.0 / 6));  // still mostly the slow rate
}

TEST(TimeLeft, TellsNothingWithoutATotalWhileStandingStillOrAtTheEnd) {
  TimeLeft t;
  EXPECT_EQ(t.update(0, counts(RunStage::scan, 0, {}, 0, {})), std::nullopt);
  EXPECT_EQ(t.update(9, counts(RunStage::scan, 50, {}, 900, {})), std::nullopt);
  // Standing still for the whole window.
  EXPECT_EQ(estimates(t, {{0, 100}, {5, 100}, {20, 100}}), (std::vector<std::optional<double>>{
                                                               std::nullopt, std::nullopt,
                                                               std::nullopt}));
  t.reset();
  EXPECT_EQ(estimates(t, {{0, 0}, {4, 10000}}).back(), std::nullopt);  // nothing left
}

TEST(TimeLeft, ANewStageOrMeasureWarmsUpAgain) {
  TimeLeft t;
  ASSERT_TRUE(estimates(t, {{0, 0}, {4, 400}}).back());
  // The next stage, four seconds later, starts its own warm-up.
  EXPECT_EQ(estimates(t, {{4.5, 100}, {6, 300}}, RunStage::scan).back(), std::nullopt);
  EXPECT_TRUE(estimates(t, {{8, 500}}, RunStage::scan).back());
  // The same stage measured by files once its bytes turn out empty: another measure.
  EXPECT_EQ(t.update(9, counts(RunStage::scan, 5, 10, 0, 0)), std::nullopt);
  // A new run.
  t.reset();
  EXPECT_EQ(estimates(t, {{20, 0}, {21, 100}}, RunStage::scan).back(), std::nullopt);
}

}  // namespace
}  // namespace dedup::window
