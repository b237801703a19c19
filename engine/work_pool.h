// WorkPool: the threads a run computes on. Every part of a run that works ahead of the rule's own
// thread (fingerprints, a bucket's document texts side by side, the digests of kept files and the
// report's) hands its jobs to the run's one pool, sized to the cores, instead of starting threads
// of its own: a run's threads stay few whatever it meets. See engine/THREADS.md for the whole.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dedup::engine {

class WorkPool {
 public:
  /// `threads` threads, each a step below the process's priority: the thread that copies comes
  /// first. 0 makes a pool that runs nothing (its owners then compute on their own thread).
  explicit WorkPool(std::size_t threads);
  /// Ends the threads once their current jobs are done; jobs not yet started are dropped (their
  /// owners close their TaskGate before they go, so none of theirs is left).
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  std::size_t size() const { return threads_.size(); }
  /// Queues a job; jobs start in the order given. Thread: any.
  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool closing_ = false;
  std::vector<std::thread> threads_;  // last: they start once the fields above stand
};

/// Lets an owner hand jobs to a pool and go before all of them have run: a job whose gate was
/// closed does nothing, and closing waits for the jobs that had started.
class TaskGate {
 public:
  TaskGate() : state_(std::make_shared<State>()) {}
  ~TaskGate() { close(); }
  TaskGate(const TaskGate&) = delete;
  TaskGate& operator=(const TaskGate&) = delete;

  /// A job that runs `body` unless the gate is closed by then.
  std::function<void()> wrap(std::function<void()> body) const;
  /// No job starts from now on; returns once every job that started has returned.
  void close();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool closed = false;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_;
};

/// The run's pool when it has one (Env::pool or Env::io), else a pool of `own` threads made here
/// for one part of a run that is used on its own (grouping measured alone, a report written by
/// itself); `own` 0: none.
class PoolUse {
 public:
  PoolUse(WorkPool* given, std::size_t own) {
    if (given == nullptr && own > 0) own_ = std::make_unique<WorkPool>(own);
    pool_ = given != nullptr ? given : own_.get();
  }
  /// None when the work is to be done on the calling thread.
  WorkPool* get() const { return pool_ != nullptr && pool_->size() > 0 ? pool_ : nullptr; }

 private:
  std::unique_ptr<WorkPool> own_;
  WorkPool* pool_ = nullptr;
};

/// The computing threads of a run whose environment asks for `threads`: none for one (the rule's
/// own thread does everything), else that many.
inline std::size_t computing_threads(std::size_t threads) { return threads > 1 ? threads : 0; }
/// The I/O threads of such a run: one, which reads ahead for every part of it, or none. None on
/// Windows, whose file system takes no hint to read ahead (FileSystem::prefetch does nothing):
/// the thread would only walk the files.
inline std::size_t io_threads(std::size_t threads) {
#ifdef _WIN32
  (void)threads;
  return 0;
#else
  return threads > 1 ? 1 : 0;
#endif
}

}  // namespace dedup::engine
