// run_side_by_side: the independent steps of one job on a few threads, for a job that would
// otherwise keep one thread busy while the others have nothing left to do.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace dedup::engine {

/// Calls step(0) ... step(count - 1), each once, on up to `threads` threads, this one among them,
/// and returns when all have returned. Steps must not throw and may share nothing but what they
/// only read. When a helper cannot be started, the threads already there do its share. Helpers
/// keep the nice value of the thread that starts them on Linux, where it is inherited; elsewhere
/// they run at the normal priority.
template <typename Step>
void run_side_by_side(std::size_t count, std::size_t threads, const Step& step) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) step(i);
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < std::min(threads, count); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::exception&) {
      break;
    }
  }
  work();
  for (std::thread& h : helpers) h.join();
}

}  // namespace dedup::engine
