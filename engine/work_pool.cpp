// WorkPool and TaskGate: the run's computing threads and the jobs handed to them.
#include "engine/work_pool.h"

#include <utility>

#include "common/thread_priority.h"

namespace dedup::engine {

WorkPool::WorkPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker between its check and its sleep cannot miss the
    // wake-up.
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
}

void WorkPool::work() {
  lower_this_thread_priority();  // the rule's own thread, which copies, comes first
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
      if (closing_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run without the lock, so other workers can take jobs meanwhile and this one may submit more.
    job();
  }
}

std::function<void()> TaskGate::wrap(std::function<void()> body) const {
  // The job shares the state, not the gate, so it can still read closed after the gate is gone.
  return [state = state_, body = std::move(body)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
      // Counted under the lock that tested closed, so close() either waits for this body or stops
      // it from starting.
      ++state->running;
    }
    body();
    {
      std::lock_guard lock(state->mutex);
      --state->running;
    }
    state->ended.notify_all();
  };
}

void TaskGate::close() {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  // Called from a body of this gate, this would wait forever: that body still counts as running.
  state_->ended.wait(lock, [&] { return state_->running == 0; });
}

}  // namespace dedup::engine
