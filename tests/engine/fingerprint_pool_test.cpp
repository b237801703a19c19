// FingerprintPool: outcomes come back in order, failures included, whatever the threads, the room
// ahead and the batch a waiting take() waits for.
#include "engine/fingerprint_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace dedup::engine {
namespace {

// Every seventh job fails; jobs take a little while at random so that they finish out of order.
std::string job(std::size_t i) {
  std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 300));
  if (i % 7 == 3) throw std::runtime_error("job " + std::to_string(i));
  return "value " + std::to_string(i);
}

TEST(FingerprintPool, OutcomesInOrderForAnyThreadsRoomAndBatch) {
  struct Case {
    std::size_t count, threads, lookahead, batch;
  };
  const Case cases[] = {
      {1, 1, 1, 1},  {20, 1, 1, 8},  {20, 4, 32, 1}, {21, 4, 32, 8}, {5, 4, 32, 8},
      {50, 2, 3, 8}, {50, 3, 8, 8},  {64, 4, 16, 8}, {0, 4, 32, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " jobs, " + std::to_string(c.threads) +
                 " threads, room " + std::to_string(c.lookahead) + ", batch " +
                 std::to_string(c.batch));
    FingerprintPool<std::string> pool(c.count, job, c.threads, c.lookahead, c.batch);
    for (std::size_t i = 0; i < c.count; ++i) {
      if (i % 7 == 3) {
        EXPECT_THROW(pool.take(i), std::runtime_error);
      } else {
        EXPECT_EQ(pool.take(i), "value " + std::to_string(i));
      }
    }
  }
}

TEST(FingerprintPool, SkippedIndexesAndAnEarlyEndLeaveNoThreadWaiting) {
  std::atomic<int> started{0};
  {
    FingerprintPool<std::string> pool(
        100, [&](std::size_t i) { ++started; return job(i); }, 3, 4, 8);
    EXPECT_EQ(pool.take(0), "value 0");
    EXPECT_EQ(pool.take(5), "value 5");    // past the room that the first take left
    EXPECT_EQ(pool.take(40), "value 40");  // and a batch that runs past what is taken
  }  // the rest is never taken: the pool ends without running all jobs
  EXPECT_LT(started.load(), 100);
}

}  // namespace
}  // namespace dedup::engine
