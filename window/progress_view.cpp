// Progress bar value and status line from a run's counters.
#include "window/progress_view.h"

#include <cmath>
#include <cstdio>

namespace dedup::window {

// Before the first stage, `none` leaves the switch and yields the preparing word, which
// progress_view shows alone with an ellipsis.
std::string stage_word(engine::RunStage stage) {
  switch (stage) {
    case engine::RunStage::scan:
      return "扫描";
    case engine::RunStage::compare_and_output:
      return "比对并输出";
    case engine::RunStage::output:
      return "输出";
    case engine::RunStage::none:
      break;
  }
  return "准备中";
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* const units[] = {"KB", "MB", "GB", "TB"};
  // The first division already brings the value to KB, so index 0 of `units` is KB. 1572864 bytes
  // start as 1536.0, pass the loop once and print "1.5 MB". The loop stops at TB, so larger counts
  // just grow in that unit.
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Past 999.95 the one decimal would read "1024.0": the next unit says it better.
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string time_left_text(double seconds) {
  if (seconds < 10) return "剩余不到 10 秒";
  if (seconds < 60) {
    // Rounding up can reach the next unit's size: 41 gives 50, and 55 gives 60 seconds rather than
    // one minute.
    return "剩余约 " + std::to_string(static_cast<int>(std::ceil(seconds / 10)) * 10) + " 秒";
  }
  if (seconds < 3600) {
    return "剩余约 " + std::to_string(static_cast<int>(std::ceil(seconds / 60))) + " 分钟";
  }
  // Rounding to whole five-minute steps comes before the split into hours and minutes, so the
  // minutes cannot come out as 60. 7100 seconds make 24 steps, hence 2 hours and no minutes part.
  const long five_minutes = std::lround(seconds / 300);
  const long hours = five_minutes / 12;
  const long minutes = five_minutes % 12 * 5;
  std::string text = "剩余约 " + std::to_string(hours) + " 小时";
  if (minutes > 0) text += " " + std::to_string(minutes) + " 分钟";
  return text;
}

std::string outcome_word(engine::RunOutcome outcome) {
  switch (outcome) {
    case engine::RunOutcome::finished:
      return "完成";
    case engine::RunOutcome::stopped:
      return "已停止";
    case engine::RunOutcome::failed:
      return "出错";
    case engine::RunOutcome::running:
      break;
  }
  return "";
}

ProgressView progress_view(const engine::StageCounts& c, const Estimate& estimate,
                           engine::RunOutcome outcome, std::uint64_t failed_files) {
  const bool running = outcome == engine::RunOutcome::running;
  ProgressView v;
  // A finished run fills the bar whatever the estimate says; a stopped or failed one keeps the
  // estimate's position.
  if (outcome == engine::RunOutcome::finished) {
    v.determinate = true;
    v.value = PROGRESS_BAR_MAXIMUM;
  } else if (estimate.fraction) {
    v.determinate = true;
    // The cast cuts off decimals, so a fraction of 0.9996 gives 999 and the bar does not look full
    // early.
    v.value = static_cast<int>(*estimate.fraction * PROGRESS_BAR_MAXIMUM);
  }
  std::vector<std::string> parts;
  if (c.stage != engine::RunStage::none) {
    std::string files = stage_word(c.stage) + "：" + std::to_string(c.files_done);
    if (c.files_total) files += "/" + std::to_string(*c.files_total);
    parts.push_back(files + " 个文件");
    // Bytes without their total tell nothing of how far the stage has got.
    if (c.bytes_total) parts.push_back(size_text(c.bytes_done) + "/" + size_text(*c.bytes_total));
  } else if (running) {
    // With no stage yet there are no counts to join, so the line ends here. A run that ended
    // before any stage skips this branch and still gets its outcome.
    v.status = stage_word(c.stage) + "…";
    return v;
  }
  if (running && estimate.seconds_left) parts.push_back(time_left_text(*estimate.seconds_left));
  if (!running) parts.push_back(outcome_word(outcome));
  if (failed_files > 0) parts.push_back(std::to_string(failed_files) + " 个文件处理失败");
  for (std::size_t i = 0; i < parts.size(); ++i) v.status += (i > 0 ? "，" : "") + parts[i];
  return v;
}

std::vector<std::string> longest_statuses() {
  constexpr std::uint64_t files = 999999;
  constexpr std::uint64_t bytes = 999ull * 1024 * 1024 * 1024;  // "999.0 GB": no number is longer
  const engine::StageCounts counts{engine::RunStage::compare_and_output, files, files, bytes,
                                   bytes};
  // 42900 seconds give 143 five-minute steps, so both hours and minutes take two digits (11 and
  // 55). The second line trades the time left for an outcome and a failure count.
  return {progress_view(counts, {0.5, 11 * 3600 + 55 * 60}).status,
          progress_view(counts, {0.5, std::nullopt}, engine::RunOutcome::stopped, files).status};
}

}  // namespace dedup::window
