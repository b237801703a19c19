// RunProgress: per-stage counters of files and bytes, cleared at a run's start.
#include "engine/run_progress.h"

#include <algorithm>

namespace dedup::engine {

namespace {

// Keeps a run's progress in atomics that readers load without a lock, one slot of counters per
// stage, indexed by the stage's enum value. After start_run, each begin_stage sets a slot's totals
// and makes it current, add counts into that slot, and finish_stage levels done with total. A
// total not yet known is held as UNKNOWN, which becomes an empty optional only when read.
std::optional<std::uint64_t> known(std::uint64_t total, std::uint64_t unknown) {
  if (total == unknown) return std::nullopt;
  return total;
}

}  // namespace

void RunProgress::start_run() noexcept {
  stage_.store(RunStage::none, std::memory_order_release);
  outcome_.store(RunOutcome::running, std::memory_order_release);
  failed_files_.store(0, std::memory_order_relaxed);
  for (Counters& c : stages_) {
    c.files_done.store(0, std::memory_order_relaxed);
    c.files_total.store(UNKNOWN, std::memory_order_relaxed);
    c.bytes_done.store(0, std::memory_order_relaxed);
    c.bytes_total.store(UNKNOWN, std::memory_order_relaxed);
  }
}

void RunProgress::begin_stage(RunStage stage, std::optional<std::uint64_t> files_total,
                              std::optional<std::uint64_t> bytes_total) noexcept {
  // The done counts are not reset here: a stage begun twice in one run goes on from its earlier
  // counts.
  Counters& c = stages_[static_cast<std::size_t>(stage)];
  c.files_total.store(files_total.value_or(UNKNOWN), std::memory_order_relaxed);
  c.bytes_total.store(bytes_total.value_or(UNKNOWN), std::memory_order_relaxed);
  // Released after the totals: a reader that sees the stage sees them too.
  stage_.store(stage, std::memory_order_release);
}

void RunProgress::add(std::uint64_t files, std::uint64_t bytes) noexcept {
  // Before the first begin_stage this is the slot of RunStage::none.
  Counters& c = current();
  c.files_done.fetch_add(files, std::memory_order_relaxed);
  c.bytes_done.fetch_add(bytes, std::memory_order_relaxed);
}

void RunProgress::finish_stage() noexcept {
  Counters& c = current();
  // 8 done of 10 settles at 10, 12 of 10 at 12, and 8 of UNKNOWN at 8. Load and store are separate
  // steps, so an add from another thread in between would be lost.
  auto settle = [](std::atomic<std::uint64_t>& done, std::atomic<std::uint64_t>& total) {
    const std::uint64_t d = done.load(std::memory_order_relaxed);
    const std::uint64_t t = total.load(std::memory_order_relaxed);
    const std::uint64_t all = t == UNKNOWN ? d : std::max(t, d);
    // The total first, and done released after it: a reader, which loads done first, never sees
    // done above the total.
    total.store(all, std::memory_order_relaxed);
    done.store(all, std::memory_order_release);
  };
  settle(c.files_done, c.files_total);
  settle(c.bytes_done, c.bytes_total);
}

StageCounts RunProgress::read(RunStage stage) const noexcept {
  const Counters& c = stages_[static_cast<std::size_t>(stage)];
  StageCounts s;
  s.stage = stage;
  // Loading the totals first could pair an old total with a newer done.
  s.files_done = c.files_done.load(std::memory_order_acquire);
  s.bytes_done = c.bytes_done.load(std::memory_order_acquire);
  s.files_total = known(c.files_total.load(std::memory_order_relaxed), UNKNOWN);
  s.bytes_total = known(c.bytes_total.load(std::memory_order_relaxed), UNKNOWN);
  return s;
}

// A path noted twice counts twice; an empty list gives 0.
std::uint64_t noted_bytes(const NotedStates& states) {
  std::uint64_t total = 0;
  for (const NotedState& noted : states) total += noted.size();
  return total;
}

}  // namespace dedup::engine
