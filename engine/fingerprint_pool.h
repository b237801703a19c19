// FingerprintPool: computes a run's fingerprints ahead of the rule on the run's WorkPool and hands
// them out strictly in list order, so the rule logs, stops and places exactly as it would computing
// each fingerprint itself at the moment it needs it.
//
// How this fits with the run's other threads: engine/THREADS.md.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "engine/work_pool.h"

namespace dedup::engine {

/// Runs job(0), job(1), ... job(count - 1) on `pool` (as many at once as it has threads), at most
/// `lookahead` jobs ahead of the last one taken, and keeps each outcome (a value or the exception
/// the job threw) until the rule takes it. Jobs must only read: a job may run although the rule
/// stops before taking it. When take() must wait, it waits for `batch` outcomes in a row (fewer at
/// the end), so that one wake-up serves several cheap takes; a rule with real work per outcome
/// keeps 1. Without a pool (null, or one of no threads), take() computes each job itself.
/// Outcomes wait in a ring of lookahead + 1 slots, not in one slot a job: a scan of a million
/// files holds a few dozen outcomes at a time.
/// Thread: take() from one thread (the rule's); jobs run on the pool's threads.
template <typename R>
class FingerprintPool {
 public:
  using Job = std::function<R(std::size_t index)>;

  FingerprintPool(std::size_t count, Job job, WorkPool* pool, std::size_t lookahead,
                  std::size_t batch = 1)
      : job_(std::move(job)),
        pool_(pool != nullptr && pool->size() > 0 ? pool : nullptr),
        parallel_(pool_ != nullptr ? pool_->size() : 0),
        count_(count),
        lookahead_(lookahead < 1 ? 1 : lookahead),
        batch_(std::clamp<std::size_t>(batch, 1, lookahead_)),
        slots_(std::min(count_, lookahead_ + 1)) {
    std::lock_guard lock(mutex_);
    start_tasks();
  }

  /// Waits for the jobs already started (they only read); drops the rest.
  ~FingerprintPool() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    gate_.close();
  }

  FingerprintPool(const FingerprintPool&) = delete;
  FingerprintPool& operator=(const FingerprintPool&) = delete;

  /// The outcome of job(index), waiting for it; rethrows what the job threw. Indexes must be taken
  /// in increasing order; an index may be skipped.
  R take(std::size_t index) {
    if (pool_ == nullptr) {
      taken_ = index + 1;
      return job_(index);
    }
    std::unique_lock lock(mutex_);
    taken_ = std::max(taken_, index + 1);
    start_tasks();  // taking frees room for as many new jobs as the take moves on
    if (!ready(index)) {
      // Jobs up to index + lookahead may start, so the whole batch will be computed.
      first_awaited_ = index;
      last_awaited_ = std::min(index + batch_, count_) - 1;
      ready_.wait(lock, [&] { return awaited_ready(); });
      first_awaited_ = kNone;
    }
    Slot& slot = slot_of(index);
    Outcome outcome = std::move(*slot.outcome);
    slot.outcome.reset();
    lock.unlock();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    return std::move(std::get<R>(outcome));
  }

 private:
  using Outcome = std::variant<R, std::exception_ptr>;

  /// Where job `index`'s outcome waits. The jobs whose outcomes may still be taken are the one
  /// being taken and at most lookahead_ after it, so no two of them share a slot; the outcome of
  /// an index already passed is dropped, never stored (work()).
  struct Slot {
    std::size_t index = 0;
    std::optional<Outcome> outcome;
  };
  Slot& slot_of(std::size_t index) { return slots_[index % slots_.size()]; }
  const Slot& slot_of(std::size_t index) const { return slots_[index % slots_.size()]; }

  /// Under the lock: job `index`'s outcome is stored.
  bool ready(std::size_t index) const {
    const Slot& slot = slot_of(index);
    return slot.outcome.has_value() && slot.index == index;
  }

  /// Under the lock: every outcome take() waits for is stored.
  bool awaited_ready() const {
    for (std::size_t i = first_awaited_; i <= last_awaited_; ++i) {
      if (!ready(i)) return false;
    }
    return true;
  }

  /// Under the lock: a job may start now.
  bool claimable() const {
    return !closing_ && next_ < count_ && next_ < taken_ + lookahead_;
  }

  /// Under the lock: hands the pool as many tasks as jobs may start, up to its threads. Each task
  /// goes on with the next job while one may start, so a pool thread stays with a run of jobs.
  void start_tasks() {
    if (pool_ == nullptr) return;
    for (std::size_t claimable_jobs = next_ < count_ ? count_ - next_ : 0;
         tasks_ < parallel_ && tasks_ < claimable_jobs && claimable(); ++tasks_) {
      pool_->submit(gate_.wrap([this] { work(); }));
    }
  }

  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        if (!claimable()) {
          --tasks_;
          return;
        }
        index = next_++;
      }
      std::optional<Outcome> outcome;
      try {
        outcome.emplace(std::in_place_index<0>, job_(index));
      } catch (...) {
        outcome.emplace(std::in_place_index<1>, std::current_exception());
      }
      bool awaited = false;
      {
        std::lock_guard lock(mutex_);
        // An index before the one being taken was skipped: never taken, its slot may be a later
        // index's by now.
        if (index + 1 < taken_) continue;
        Slot& slot = slot_of(index);
        slot.index = index;
        slot.outcome = std::move(outcome);
        awaited = first_awaited_ != kNone && index >= first_awaited_ &&
                  index <= last_awaited_ && awaited_ready();
      }
      // Only the outcome that completes what the rule waits for wakes it: waking it for every
      // outcome cost a system call and a context switch per file.
      if (awaited) ready_.notify_one();
    }
  }

  Job job_;
  WorkPool* pool_;
  std::size_t parallel_;
  std::size_t count_;
  std::size_t lookahead_;
  std::size_t next_ = 0;   // the next job to start
  std::size_t taken_ = 0;  // one past the last index taken
  std::size_t tasks_ = 0;  // tasks handed to the pool and not yet ended
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t batch_;
  std::vector<Slot> slots_;  // a ring: job i's outcome waits in slots_[i % slots_.size()]
  std::size_t first_awaited_ = kNone;  // the outcomes take() waits for, if it does
  std::size_t last_awaited_ = kNone;
  bool closing_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;  // an outcome was stored
  TaskGate gate_;                  // closed by the destructor, while the fields above still stand
};

}  // namespace dedup::engine
