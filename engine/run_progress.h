// RunProgress: how far a run has got, stage by stage, in counters that a progress display reads
// while the run goes on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/source_states.h"

namespace dedup::engine {

/// The parts of a run that a progress display tells apart.
enum class RunStage : std::uint8_t {
  none,                ///< no stage begun yet
  scan,                ///< looking at the files: sizes (content), texts (text) or the walk (name)
  compare_and_output,  ///< the content rule's buckets: fingerprints, then placing their files
  output,              ///< placing keepers and disposing of duplicates
};

/// How a run ended; `running` until it has.
enum class RunOutcome : std::uint8_t {
  running,
  finished,  ///< every stage went through to its end
  stopped,   ///< a stop came first
  failed,    ///< a failure escaped the rule
};

/// One stage's work: files and bytes done, and its totals (none while not known yet).
struct StageCounts {
  RunStage stage = RunStage::none;
  std::uint64_t files_done = 0;
  std::optional<std::uint64_t> files_total;
  std::uint64_t bytes_done = 0;
  std::optional<std::uint64_t> bytes_total;
  bool operator==(const StageCounts&) const = default;
};

/// How far a run has got. The run's thread counts; any thread reads at any time, without a lock.
/// Each stage keeps counters of its own, so a reader never sees one stage's totals with another's
/// counts, and within a run no count goes down. A run clears them when it starts and leaves them
/// as they stand when it ends, finished, stopped or failed.
class RunProgress {
 public:
  /// Clears every stage; none is current.
  void start_run() noexcept;
  /// Makes `stage` current, with the totals known so far.
  void begin_stage(RunStage stage, std::optional<std::uint64_t> files_total,
                   std::optional<std::uint64_t> bytes_total) noexcept;
  /// Work done in the current stage.
  void add(std::uint64_t files, std::uint64_t bytes) noexcept;
  /// The current stage went through all its files: a total still unknown becomes what was done,
  /// and what was done becomes the total (files the stage skipped, such as one whose fingerprint
  /// failed, count as gone through). Never called for a stage that a stop cut short.
  void finish_stage() noexcept;

  /// Says how the run ended: the rule that went through all its stages says finished, whoever
  /// catches a failure that ends it says failed, and the end of a run that is still neither
  /// (the rule returned early) says stopped.
  void set_outcome(RunOutcome outcome) noexcept {
    outcome_.store(outcome, std::memory_order_release);
  }
  RunOutcome outcome() const noexcept { return outcome_.load(std::memory_order_acquire); }

  /// The files that got a failure line, as the run's closing line counts them (set as it closes).
  void set_failed_files(std::uint64_t count) noexcept {
    failed_files_.store(count, std::memory_order_relaxed);
  }
  std::uint64_t failed_files() const noexcept {
    return failed_files_.load(std::memory_order_relaxed);
  }

  /// The current stage and its counts.
  StageCounts read() const noexcept { return read(stage_.load(std::memory_order_acquire)); }
  /// The counts of `stage` in the current run (all zero when it was not reached).
  StageCounts read(RunStage stage) const noexcept;

 private:
  static constexpr std::uint64_t UNKNOWN = UINT64_MAX;
  struct Counters {
    std::atomic<std::uint64_t> files_done{0};
    std::atomic<std::uint64_t> files_total{UNKNOWN};
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> bytes_total{UNKNOWN};
  };
  Counters& current() noexcept {
    return stages_[static_cast<std::size_t>(stage_.load(std::memory_order_relaxed))];
  }

  std::atomic<RunStage> stage_{RunStage::none};
  std::atomic<RunOutcome> outcome_{RunOutcome::running};
  std::atomic<std::uint64_t> failed_files_{0};
  std::array<Counters, 4> stages_;  // one per RunStage
};

/// Counts work when the run has a progress display (most runs outside the window have none).
inline void advance(RunProgress* progress, std::uint64_t files, std::uint64_t bytes) noexcept {
  if (progress) progress->add(files, bytes);
}

/// The bytes of the files whose states a run noted: the total of a stage over those files.
std::uint64_t noted_bytes(const NotedStates& states);

}  // namespace dedup::engine
