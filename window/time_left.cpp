// TimeLeft: a stage's remaining time from its recent rate.
#include "window/time_left.h"

namespace dedup::window {

std::optional<double> TimeLeft::update(double now, const engine::StageCounts& c) {
  const bool by_bytes = c.bytes_total && *c.bytes_total > 0;
  const std::optional<std::uint64_t> total = by_bytes ? c.bytes_total : c.files_total;
  if (!total || *total == 0) {
    readings_.clear();
    return std::nullopt;
  }
  // A new stage, or its measure now known in bytes: the readings so far measure something else.
  if (readings_.empty() || c.stage != stage_ || by_bytes != by_bytes_) {
    readings_.clear();
    stage_ = c.stage;
    by_bytes_ = by_bytes;
    stage_start_ = now;
  }
  const std::uint64_t done = by_bytes ? c.bytes_done : c.files_done;
  readings_.emplace_back(now, done);
  while (readings_.size() > 2 && now - readings_[1].first >= RATE_WINDOW) readings_.pop_front();

  const auto& [then, done_then] = readings_.front();
  if (now - stage_start_ < WARM_UP || now <= then || done <= done_then || done >= *total) {
    return std::nullopt;
  }
  const double rate = static_cast<double>(done - done_then) / (now - then);
  return static_cast<double>(*total - done) / rate;
}

}  // namespace dedup::window
