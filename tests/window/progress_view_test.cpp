// The progress bar's value and its status line, without Tk.
#include "window/progress_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


namespace dedup::window {
namespace {

using engine::RunStage;
using engine::StageCounts;

constexpr std::uint64_t MB = 1024 * 1024;

// Each count of what is done comes before its total, and an empty total means that it is not known
// yet. The order must match the members of StageCounts, which are filled by position.
StageCounts counts(RunStage stage, std::uint64_t files_done, std::optional<std::uint64_t> files,
                   std::uint64_t bytes_done, std::optional<std::uint64_t> bytes) {
  return {stage, files_done, files, bytes_done, bytes};
}

// The view holds whether the bar has a value, that value in thousandths, and the status line. A
// fraction of 0.3 gives 300; without a fraction the bar has no value. The outcome overrides the
// estimate: a finished run shows 1000 even at 0.98, while a stopped or failed one keeps its bar
// and names its end where the time left would stand.
TEST(ProgressView, ShowsTheStageItsCountsTheTimeLeftAndOnceEndedTheOutcome) {
  using engine::RunOutcome;
  const StageCounts done = counts(RunStage::output, 7, 7, 9 * MB, 9 * MB);
  struct Case {
    const char* why;
    StageCounts counts;
    Estimate estimate;
    RunOutcome outcome;
    std::uint64_t failed;
    ProgressView view;
  };
  const Case cases[] = {
      {"before any stage the bar moves on its own", counts(RunStage::none, 0, {}, 0, {}), {},
       RunOutcome::running, 0, {false, 0, "准备中…"}},
      {"a walk knows no total", counts(RunStage::scan, 42, {}, 0, {}), {}, RunOutcome::running, 0,
       {false, 0, "扫描：42 个文件"}},
      {"bytes without their total are not shown", counts(RunStage::scan, 3, 10, 1536, {}),
       {0.3, std::nullopt}, RunOutcome::running, 0, {true, 300, "扫描：3/10 个文件"}},
      {"the bar is the whole run's, not the stage's",
       counts(RunStage::output, 100, 500, 3 * MB, 4 * MB), {0.9, 120.0}, RunOutcome::running, 0,
       {true, 900, "输出：100/500 个文件，3.0 MB/4.0 MB，剩余约 2 分钟"}},
      {"a finished run fills the bar and says so", done, {0.98, std::nullopt},
       RunOutcome::finished, 0, {true, 1000, "输出：7/7 个文件，9.0 MB/9.0 MB，完成"}},
      {"then the failures that its closing line counts", done, {0.98, std::nullopt},
       RunOutcome::finished, 2,
       {true, 1000, "输出：7/7 个文件，9.0 MB/9.0 MB，完成，2 个文件处理失败"}},
      {"a stopped run keeps its bar and tells no time left",
       counts(RunStage::compare_and_output, 2, 7, MB, 9 * MB), {0.25, 30.0}, RunOutcome::stopped,
       0, {true, 250, "比对并输出：2/7 个文件，1.0 MB/9.0 MB，已停止"}},
      {"a run that failed before its first stage", counts(RunStage::none, 0, {}, 0, {}), {},
       RunOutcome::failed, 0, {false, 0, "出错"}},
      {"a run that failed on the way", counts(RunStage::scan, 5, 10, 0, {}), {0.1, 50.0},
       RunOutcome::failed, 0, {true, 100, "扫描：5/10 个文件，出错"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(progress_view(c.counts, c.estimate, c.outcome, c.failed), c.view);
  }
}

// The unit is chosen by the rounded number. 1023 * 1024 + 1000 bytes are 1023.98 KB, which one
// decimal would round up to 1024.0, so the text moves on to MB. Plain bytes carry no decimal.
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

// Times are rounded up: 41 s to 50 s, 61 s to 2 minutes. The unit is picked before rounding, so
// 59.5 s reads as 60 seconds and 3599 s as 60 minutes, not as one of the next unit. From an hour
// on, minutes that come to zero are left out, as for 7190 s.
TEST(TimeLeftText, RoundsSoThatTheNumberDoesNotFlicker) {
  const std::pair<double, const char*> cases[] = {
      {0, "剩余不到 10 秒"},       {9.9, "剩余不到 10 秒"},      {10, "剩余约 10 秒"},
      {41, "剩余约 50 秒"},        {59.5, "剩余约 60 秒"},       {60, "剩余约 1 分钟"},
      {61, "剩余约 2 分钟"},       {3599, "剩余约 60 分钟"},     {3600, "剩余约 1 小时"},
      {3900, "剩余约 1 小时 5 分钟"}, {7190, "剩余约 2 小时"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

}  // namespace
}  // namespace dedup::window
