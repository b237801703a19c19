// TimeLeft: the time a stage still needs, from the rate at which its work was recently done.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "engine/run_progress.h"

namespace dedup::window {

/// Estimates the time a stage has left from readings of its counters taken as the run goes on.
/// The rate is that of the last RATE_WINDOW seconds, by bytes where their total is known (else by
/// files), so one slow or fast file moves it little; nothing is told in a stage's first WARM_UP
/// seconds, nor while no total is known or the work stands still.
/// Thread: one at a time.
class TimeLeft {
 public:
  static constexpr double WARM_UP = 3;
  static constexpr double RATE_WINDOW = 10;

  /// Forgets every reading: a new run begins.
  void reset() { readings_.clear(); }

  /// Takes the reading `counts` made at `now` (seconds on a steady clock); returns the seconds
  /// left, or none while there is nothing steady to tell.
  std::optional<double> update(double now, const engine::StageCounts& counts);

 private:
  engine::RunStage stage_ = engine::RunStage::none;
  bool by_bytes_ = false;
  double stage_start_ = 0;
  std::deque<std::pair<double, std::uint64_t>> readings_;  // (time, work done) in the window
};

}  // namespace dedup::window
