// RemovalLane: rests of actions on threads of their own, outcomes in order on the run's thread.
#include "engine/removal_lane.h"

#include <algorithm>
#include <utility>

#include "common/path_forms.h"

namespace dedup::engine {
namespace {

/// How far the lane may fall behind the copies: enough to ride out a long spell of slow removals
/// (4,096 take one to two seconds on a disk that discards freed blocks as it goes), little enough
/// that lines waiting behind a held place show soon after.
constexpr std::size_t kMaxPending = 4096;

/// Threads that remove: removals of different sources do not depend on each other, and on a disk
/// that discards freed blocks several removing at once finish sooner than one. A move of the
/// benchmark corpus took a tenth less time with two than with one; four were no faster than two.
constexpr std::size_t kLanes = 2;

/// Runs a rest, keeping whatever it throws for the outcome.
std::exception_ptr run_rest(const RemovalLane::Rest& rest) {
  try {
    if (rest) rest();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

RemovalLane::RemovalLane(LogQueue& qlog, FileSystem& fs, bool behind)
    : qlog_(qlog), fs_(fs), behind_(behind) {
  if (behind_) {
    for (std::size_t i = 0; i < kLanes; ++i) lanes_.emplace_back([this] { run_lane(); });
  }
}

RemovalLane::~RemovalLane() {
  for (;;) {
    try {
      settle();
      break;
    } catch (...) {
      // Only a failure that is no std::exception gets here, while the run is already ending with
      // a failure of its own; the outcomes after it are still applied, so no place stays held.
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& lane : lanes_) lane.join();
}

void RemovalLane::finish(Rest rest, std::string copy_at, Outcome outcome,
                         std::optional<FileState> source) {
  Job job;
  job.rest = std::move(rest);
  job.copy_at = std::move(copy_at);
  job.outcome = std::move(outcome);
  if (source) job.source = Identity{source->device, source->inode};
  if (!behind_) {
    try {
      if (job.rest) job.rest();
    } catch (const std::exception&) {
      job.failure = std::current_exception();
    }
    apply(job);
    return;
  }
  while (apply_oldest(false)) {
  }
  while (pending() >= kMaxPending) apply_oldest(true);
  job.place = qlog_.hold();  // lines logged from now on wait behind this action's outcome
  const std::string placed = job.copy_at;
  const std::optional<Identity> removes = job.source;
  std::uint64_t seq = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seq = front_seq_ + jobs_.size();
    jobs_.push_back(std::move(job));
    ++queued_;
  }
  if (!placed.empty()) pending_copies_.emplace(path_normal_form(placed), seq);
  if (removes) pending_sources_.emplace(*removes, seq);
  changed_.notify_all();
}

void RemovalLane::wait_for_file(const FileState& file) {
  auto [first, last] = pending_sources_.equal_range(Identity{file.device, file.inode});
  for (auto it = first; it != last; ++it) wait_done(it->second);
}

std::size_t RemovalLane::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

bool RemovalLane::await_copy_at(const std::string& path) {
  auto [first, last] = pending_copies_.equal_range(path_normal_form(path));
  for (auto it = first; it != last; ++it) wait_done(it->second);
  return first != last;
}

void RemovalLane::settle() {
  while (apply_oldest(true)) {
  }
}

void RemovalLane::run_lane() {
  for (;;) {
    std::uint64_t seq = 0;
    Rest rest;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || queued_ > 0; });
      const std::optional<std::uint64_t> next = take_next();
      if (!next) return;  // closing, and nothing left to run
      seq = *next;
      rest = std::move(job(seq).rest);
    }
    const std::exception_ptr failure = run_rest(rest);
    {
      // The run's thread pops only done jobs, so this one is still where it was.
      std::lock_guard<std::mutex> lock(mutex_);
      job(seq).failure = failure;
      job(seq).state = State::done;
    }
    changed_.notify_all();
  }
}

std::optional<std::uint64_t> RemovalLane::take_next() {
  if (queued_ == 0) return std::nullopt;
  cursor_ = std::max(cursor_, front_seq_);
  while (job(cursor_).state != State::queued) ++cursor_;
  job(cursor_).state = State::running;
  --queued_;
  return cursor_;
}

void RemovalLane::wait_done(std::uint64_t seq) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (job(seq).state == State::queued) {
    // Not begun yet: run it here rather than wait for the lane to finish what it is doing first.
    job(seq).state = State::running;
    --queued_;
    const Rest rest = std::move(job(seq).rest);
    lock.unlock();
    const std::exception_ptr failure = run_rest(rest);
    lock.lock();
    job(seq).failure = failure;
    job(seq).state = State::done;
    return;
  }
  changed_.wait(lock, [this, seq] { return job(seq).state == State::done; });
}

bool RemovalLane::apply_oldest(bool wait) {
  Job done;
  std::uint64_t seq = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobs_.empty()) return false;
    if (jobs_.front().state != State::done) {
      if (!wait) return false;
      changed_.wait(lock, [this] { return jobs_.front().state == State::done; });
    }
    done = std::move(jobs_.front());
    jobs_.pop_front();
    seq = front_seq_++;
  }
  // A deletion placed no copy and finds none here.
  auto [first, last] = pending_copies_.equal_range(path_normal_form(done.copy_at));
  for (auto it = first; it != last; ++it) {
    if (it->second == seq) {
      pending_copies_.erase(it);
      break;
    }
  }
  if (done.source) {
    auto [from, to] = pending_sources_.equal_range(*done.source);
    for (auto it = from; it != to; ++it) {
      if (it->second == seq) {
        pending_sources_.erase(it);
        break;
      }
    }
  }
  apply(done);
  return true;
}

void RemovalLane::apply(Job& job) {
  std::optional<std::string> line;
  try {
    if (job.failure) {
      try {
        std::rethrow_exception(job.failure);
      } catch (const std::exception& e) {
        line = job.outcome(&e);
      }
    } else {
      line = job.outcome(nullptr);
    }
  } catch (...) {
    if (behind_) qlog_.fill(job.place, std::nullopt);  // never leave the log waiting
    throw;
  }
  if (behind_) {
    qlog_.fill(job.place, std::move(line));
  } else if (line) {
    qlog_.put(std::move(*line));
  }
}

}  // namespace dedup::engine
