// Tests of run_side_by_side: every step once, on the pool's threads when there are some, on this one
// when not.
#include "engine/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace dedup::engine {
namespace {

TEST(SideBySide, RunsEveryStepOnceWhateverTheThreads) {
  struct Case {
    std::size_t count;
    std::size_t threads;
  };
  const Case cases[] = {{0, 1}, {0, 3}, {1, 3}, {5, 1}, {50, 2}, {50, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " steps on " + std::to_string(c.threads));
    std::vector<std::atomic<int>> runs(c.count);
    WorkPool pool(c.threads - 1);
    run_side_by_side(c.count, &pool, pool.size(), [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "step " << i;
  }
}

TEST(SideBySide, OneThreadRunsTheStepsInOrderHere) {
  std::vector<std::size_t> order;
  std::set<std::thread::id> where;
  run_side_by_side(6, nullptr, 0, [&](std::size_t i) {
    order.push_back(i);
    where.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(where, (std::set<std::thread::id>{std::this_thread::get_id()}));
}

TEST(SideBySide, StepsOverlapOnSeveralThreads) {
  // Each step waits until another one runs beside it (or a generous time has passed), so a
  // helper that never starts shows as steps that never met.
  std::atomic<int> running{0};
  std::atomic<bool> met{false};
  std::mutex m;
  std::set<std::thread::id> where;
  WorkPool pool(2);
  run_side_by_side(4, &pool, pool.size(), [&](std::size_t) {
    {
      std::lock_guard lock(m);
      where.insert(std::this_thread::get_id());
    }
    if (++running > 1) met = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!met && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    --running;
  });
  EXPECT_TRUE(met);
  EXPECT_GT(where.size(), 1u);
}

}  // namespace
}  // namespace dedup::engine
