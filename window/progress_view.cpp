// Progress bar value and status line from a run's counters.
#include "window/progress_view.h"

#include <cmath>
#include <cstdio>

namespace dedup::window {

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
    return "剩余约 " + std::to_string(static_cast<int>(std::ceil(seconds / 10)) * 10) + " 秒";
  }
  if (seconds < 3600) {
    return "剩余约 " + std::to_string(static_cast<int>(std::ceil(seconds / 60))) + " 分钟";
  }
  const long five_minutes = std::lround(seconds / 300);
  const long hours = five_minutes / 12;
  const long minutes = five_minutes % 12 * 5;
  std::string text = "剩余约 " + std::to_string(hours) + " 小时";
  if (minutes > 0) text += " " + std::to_string(minutes) + " 分钟";
  return text;
}

std::optional<double> stage_fraction(const engine::StageCounts& c) {
  auto part = [](std::uint64_t done, std::uint64_t total) {
    return done >= total ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  };
  if (c.bytes_total && *c.bytes_total > 0) return part(c.bytes_done, *c.bytes_total);
  if (c.files_total && *c.files_total > 0) return part(c.files_done, *c.files_total);
  if (c.files_total || c.bytes_total) return 1.0;
  return std::nullopt;
}

ProgressView progress_view(const engine::StageCounts& c, std::optional<double> seconds_left,
                           std::uint64_t failed_files) {
  ProgressView v;
  const std::optional<double> fraction = stage_fraction(c);
  if (c.stage != engine::RunStage::none && fraction) {
    v.determinate = true;
    v.value = static_cast<int>(*fraction * PROGRESS_BAR_MAXIMUM);
  }
  if (c.stage == engine::RunStage::none) {
    v.status = stage_word(c.stage) + "…";
    return v;
  }
  v.status = stage_word(c.stage) + "：" + std::to_string(c.files_done);
  if (c.files_total) v.status += "/" + std::to_string(*c.files_total);
  v.status += " 个文件";
  if (c.bytes_total) {
    v.status += "，" + size_text(c.bytes_done) + "/" + size_text(*c.bytes_total);
  } else if (c.bytes_done > 0) {
    v.status += "，" + size_text(c.bytes_done);
  }
  if (seconds_left) v.status += "，" + time_left_text(*seconds_left);
  if (failed_files > 0) v.status += "，" + std::to_string(failed_files) + " 个文件处理失败";
  return v;
}

}  // namespace dedup::window
