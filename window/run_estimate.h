// RunEstimate: how far a whole run has got and the time it still needs, from the counters of the
// stage under way, the stages the rule has still to go through and what each is expected to cost.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "engine/run_progress.h"
#include "engine/run_rule.h"

namespace dedup::window {

/// What a stage's work is expected to take on a reference machine (a desktop with the files in
/// its cache), in seconds a file and a byte: the files' bytes to read, their texts to extract,
/// their bytes to copy. Only the proportions between the stages of one rule matter for the bar;
/// the time left measures the stage under way and takes these only for the stages still to come.
struct WorkCost {
  double per_file = 0;
  double per_byte = 0;
};

struct PlannedStage {
  engine::RunStage stage;
  WorkCost cost;
};

/// The stages `rule` goes through, in order, as its gathering announces them. A listed run of the
/// name rule skips its walk (the scan), which then counts as done once its output begins.
std::span<const PlannedStage> run_plan(engine::Rule rule);

/// One reading's answer: how far the run has got and, once it is steady, the time left.
struct Estimate {
  std::optional<double> fraction;      ///< 0 to 1; none before the first stage begins
  std::optional<double> seconds_left;  ///< none until the estimate has been steady for a while
  bool operator==(const Estimate&) const = default;
};

/// Follows one run from readings of its counters taken as it goes on. The time left is the stage
/// under way at its own pace (the slower of its average and that of its last RECENT seconds, so
/// that copies slowing down once the system's write cache is full are not missed), plus the stages
/// to come at their expected cost. The fraction is the time spent over the time spent and left,
/// and never goes back: when a new estimate would put it lower, the bar holds, and what is left of
/// it stands for what is left of the run.
/// Thread: one at a time.
class RunEstimate {
 public:
  /// The time left is told only once the end it foresees has moved little (STEADY_SHARE of the
  /// time left, plus STEADY_SLACK seconds) over the last STEADY seconds of the run's stages.
  static constexpr double STEADY = 3;
  static constexpr double STEADY_SHARE = 0.2;
  static constexpr double STEADY_SLACK = 2;
  /// The stretch of a stage whose pace is its latest.
  static constexpr double RECENT = 5;

  /// A new run of `rule` over `listed_files` files (0 when not known ahead) begins.
  void start(engine::Rule rule, std::uint64_t listed_files);

  /// Takes the reading `counts` made at `now` (seconds on a steady clock).
  Estimate update(double now, const engine::StageCounts& counts);

 private:
  struct Reading {
    double time;
    double work_done;  // of the stage under way, in expected seconds
  };
  struct Foreseen {
    double time;
    double end;  // when the run was then expected to end
  };

  double shown_fraction(double fraction);
  std::optional<double> steady_left(double now, double left);

  engine::Rule rule_ = engine::Rule::content;
  std::uint64_t listed_files_ = 0;
  std::optional<engine::RunStage> stage_;  // the stage under way, once one has begun
  std::optional<double> last_reading_;    // when the reading before this one was taken
  double stage_start_ = 0;
  double spent_before_stage_ = 0;  // seconds the earlier stages took
  std::deque<Reading> recent_;     // of the stage under way, over the last RECENT seconds
  std::deque<Foreseen> foreseen_;  // over the last STEADY seconds
  // The bar: where it stood when an estimate last went back, and the estimate then.
  double shown_ = 0;
  double anchor_shown_ = 0;
  double anchor_fraction_ = 0;
};

}  // namespace dedup::window
