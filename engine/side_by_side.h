// run_side_by_side: the independent steps of one job on a few of the run's pool threads, for a job
// that would otherwise keep one thread busy while the others have nothing left to do.
//
// How this fits with the run's other threads: engine/THREADS.md.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "engine/work_pool.h"

namespace dedup::engine {

/// Calls step(0) ... step(count - 1), each once, on this thread and on up to `helpers` threads of
/// `pool` that are free to help, and returns when all have returned. This thread does every step
/// no helper takes, so it never waits for a helper that has not started: it may itself be one of
/// the pool's threads. Steps must not throw and may share nothing but what they only read. Without
/// a pool, every step runs here.
template <typename Step>
void run_side_by_side(std::size_t count, WorkPool* pool, std::size_t helpers, const Step& step) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) step(i);
  };
  TaskGate gate;
  if (pool != nullptr) {
    for (std::size_t h = 0; h < std::min(helpers, count - std::min<std::size_t>(count, 1)); ++h) {
      pool->submit(gate.wrap(work));
    }
  }
  work();
  gate.close();  // helpers that have not started by now never will
}

}  // namespace dedup::engine
