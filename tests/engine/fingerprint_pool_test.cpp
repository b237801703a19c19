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
      {50, 2, 3, 8}, {50, 3, 8, 8},  {64, 4, 16, 8}, {0, 4, 32, 8},  {20, 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " jobs, " + std::to_string(c.threads) +
                 " threads, room " + std::to_string(c.lookahead) + ", batch " +
                 std::to_string(c.batch));
    WorkPool threads(c.threads);
    FingerprintPool<std::string> pool(c.count, job, &threads, c.lookahead, c.batch);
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
  WorkPool threads(3);
  {
    FingerprintPool<std::string> pool(
        100, [&](std::size_t i) { ++started; return job(i); }, &threads, 4, 8);
    EXPECT_EQ(pool.take(0), "value 0");
    EXPECT_EQ(pool.take(5), "value 5");    // past the room that the first take left
    EXPECT_EQ(pool.take(40), "value 40");  // and a batch that runs past what is taken
  }  // the rest is never taken: the pool ends without running all jobs
  EXPECT_LT(started.load(), 100);
}

// Outcomes wait in a ring of lookahead + 1 slots. A skipped job that ends late must never put its
// outcome where a later index's waits: here job 1 ends only once job 6, which shares its slot, has
// stored its outcome, and 6 is taken after that.
TEST(FingerprintPool, ASkippedJobEndingLateLeavesTheOutcomeSharingItsSlotAlone) {
  std::atomic<bool> six_done{false};
  std::atomic<bool> one_done{false};
  WorkPool threads(2);
  FingerprintPool<std::string> pool(
      20,
      [&](std::size_t i) {
        if (i == 1) {
          while (!six_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (i == 6) six_done = true;
        if (i == 1) one_done = true;
        return "value " + std::to_string(i);
      },
      &threads, 4, 1);
  EXPECT_EQ(pool.take(0), "value 0");
  EXPECT_EQ(pool.take(5), "value 5");  // 1 to 4 skipped; jobs up to 9 may run
  while (!one_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // job 1's outcome handed back
  EXPECT_EQ(pool.take(6), "value 6");
  EXPECT_EQ(pool.take(19), "value 19");
}

// Several owners share the run's pool; each gets its outcomes in its own order, and one owner's
// jobs waiting behind another's only wait, never block for good.
TEST(FingerprintPool, OwnersSharingOnePoolEachGetTheirOwnOutcomes) {
  WorkPool threads(2);
  FingerprintPool<std::string> first(40, job, &threads, 8, 1);
  FingerprintPool<std::string> second(
      40, [](std::size_t i) { return "second " + std::to_string(i); }, &threads, 8, 4);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(second.take(i), "second " + std::to_string(i));
    if (i % 7 == 3) {
      EXPECT_THROW(first.take(i), std::runtime_error);
    } else {
      EXPECT_EQ(first.take(i), "value " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace dedup::engine
