// FingerprintPool: computes a run's fingerprints ahead of the rule on a few threads and hands them
// out strictly in list order, so the rule logs, stops and places exactly as it would computing each
// fingerprint itself at the moment it needs it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/thread_priority.h"

namespace dedup::engine {

/// Runs job(0), job(1), ... job(count - 1) on `threads` threads, at most `lookahead` jobs ahead of
/// the last one taken, and keeps each outcome (a value or the exception the job threw) until the
/// rule takes it. Jobs must only read: a job may run although the rule stops before taking it.
/// When take() must wait, it waits for `batch` outcomes in a row (fewer at the end), so that one
/// wake-up serves several cheap takes; a rule with real work per outcome keeps 1.
/// Thread: take() from one thread (the rule's); jobs run on the pool's threads.
template <typename R>
class FingerprintPool {
 public:
  using Job = std::function<R(std::size_t index)>;

  FingerprintPool(std::size_t count, Job job, std::size_t threads, std::size_t lookahead,
                  std::size_t batch = 1)
      : job_(std::move(job)),
        slots_(count),
        lookahead_(lookahead < 1 ? 1 : lookahead),
        batch_(std::clamp<std::size_t>(batch, 1, lookahead_)) {
    for (std::size_t i = 0; i < threads && i < count; ++i)
      workers_.emplace_back([this] { work(); });
  }

  /// Waits for the jobs already started (they only read), then ends the threads.
  ~FingerprintPool() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wanted_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  FingerprintPool(const FingerprintPool&) = delete;
  FingerprintPool& operator=(const FingerprintPool&) = delete;

  /// The outcome of job(index), waiting for it; rethrows what the job threw. Indexes must be taken
  /// in increasing order; an index may be skipped.
  R take(std::size_t index) {
    std::unique_lock lock(mutex_);
    // Taking frees room for as many new jobs as the take moves on; usually one worker is enough.
    const std::size_t room = index + 1 - std::min(taken_, index + 1);
    taken_ = index + 1;
    if (room == 1) {
      wanted_.notify_one();
    } else if (room > 1) {
      wanted_.notify_all();
    }
    if (!slots_[index]) {
      // Jobs up to index + lookahead may start, so the whole batch will be computed.
      first_awaited_ = index;
      last_awaited_ = std::min(index + batch_, slots_.size()) - 1;
      ready_.wait(lock, [&] { return awaited_ready(); });
      first_awaited_ = kNone;
    }
    Outcome outcome = std::move(*slots_[index]);
    slots_[index].reset();
    lock.unlock();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    return std::move(std::get<R>(outcome));
  }

 private:
  using Outcome = std::variant<R, std::exception_ptr>;

  /// Under the lock: every outcome take() waits for is stored.
  bool awaited_ready() const {
    for (std::size_t i = first_awaited_; i <= last_awaited_; ++i) {
      if (!slots_[i]) return false;
    }
    return true;
  }

  void work() {
    lower_this_thread_priority();  // the rule's own thread, which copies, comes first
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        // Jobs are started in index order; one the rule has already passed is still run, since
        // the rule may wait for a later one only after it was started.
        wanted_.wait(lock, [&] {
          return closing_ || next_ >= slots_.size() || next_ < taken_ + lookahead_;
        });
        if (closing_ || next_ >= slots_.size()) return;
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
        slots_[index] = std::move(outcome);
        awaited = first_awaited_ != kNone && index >= first_awaited_ &&
                  index <= last_awaited_ && awaited_ready();
      }
      // Only the outcome that completes what the rule waits for wakes it: waking it for every
      // outcome cost a system call and a context switch per file.
      if (awaited) ready_.notify_one();
    }
  }

  Job job_;
  std::vector<std::optional<Outcome>> slots_;
  std::size_t lookahead_;
  std::size_t next_ = 0;   // the next job to start
  std::size_t taken_ = 0;  // one past the last index taken
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t batch_;
  std::size_t first_awaited_ = kNone;  // the outcomes take() waits for, if it does
  std::size_t last_awaited_ = kNone;
  bool closing_ = false;
  std::mutex mutex_;
  std::condition_variable wanted_;  // a worker may start another job
  std::condition_variable ready_;   // an outcome was stored
  std::vector<std::thread> workers_;
};

}  // namespace dedup::engine
