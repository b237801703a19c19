// What the progress bar and the status line beside it show for a run's counters, without Tk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_progress.h"
#include "window/run_estimate.h"

namespace dedup::window {

/// The bar's scale: its value runs from 0 to this.
inline constexpr int PROGRESS_BAR_MAXIMUM = 1000;

/// The bar and the status line for one reading of the counters.
struct ProgressView {
  bool determinate = false;  ///< false: the bar only shows that work goes on (no total known)
  int value = 0;             ///< 0 to PROGRESS_BAR_MAXIMUM when determinate
  std::string status;        ///< e.g. "比对并输出：120/500 个文件，1.2 MB/4.0 MB，剩余约 2 分钟"
  bool operator==(const ProgressView&) const = default;
};

/// The word the status line gives a stage ("扫描", "比对并输出", "输出"; "准备中" before any).
std::string stage_word(engine::RunStage stage);

/// A byte count as people read it: "0 B", "512 B", "1.5 KB", "12.3 MB", "4.0 GB" (1 KB = 1024 B).
std::string size_text(std::uint64_t bytes);

/// Time left, rounded so that it does not flicker: "剩余不到 10 秒", "剩余约 40 秒" (tens of
/// seconds, rounded up), "剩余约 12 分钟" (minutes, rounded up), "剩余约 1 小时 5 分钟" (to five
/// minutes).
std::string time_left_text(double seconds);

/// "完成", "已停止" or "出错"; empty while the run goes on.
std::string outcome_word(engine::RunOutcome outcome);

/// The bar and the status line: the stage's word, its files and bytes done (of their totals;
/// bytes only once their total is known), while the run goes on the time left where the estimate
/// tells it, and once it has ended its outcome, then the count of failed files as its closing line
/// gives it ("，完成，3 个文件处理失败"). The bar stands where the estimate put it, and full once
/// the run has finished.
ProgressView progress_view(const engine::StageCounts& counts, const Estimate& estimate,
                           engine::RunOutcome outcome = engine::RunOutcome::running,
                           std::uint64_t failed_files = 0);

/// The longest status lines a run of up to a million files and a terabyte shows, running and
/// ended: the line must fit each.
std::vector<std::string> longest_statuses();

}  // namespace dedup::window
