// Tests for the removal lane: outcomes and lines in the order of the actions however far the lanes
// fall behind or whichever removal ends first, and planners that meet a pending copy seeing the
// name a failed move frees.
#include "engine/removal_lane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_file_system.h"
#include "tests/support/log_capture.h"

namespace dedup::engine {
namespace {

using testing::FakeFileSystem;
using testing::LogCapture;

// More actions than the lane may hold, so that finishing also waits for room; every seventh fails.
TEST(RemovalLane, OutcomesAndLinesKeepTheOrderOfTheActions) {
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind" : "at once");
    FakeFileSystem fs;
    LogQueue q;
    LogCapture log(q);
    std::vector<int> applied;
    std::vector<std::string> expected_lines;
    {
      RemovalLane lane(q, fs, behind);
      for (int i = 0; i < 10000; ++i) {
        const bool fails = i % 7 == 3;
        lane.finish(
            [i, fails] {
              if (fails) throw std::runtime_error("busy " + std::to_string(i));
            },
            "", [&applied, i](const std::exception* e) -> std::optional<std::string> {
              applied.push_back(i);
              if (e) return std::string("failed: ") + e->what();
              return std::nullopt;
            });
        if (fails) expected_lines.push_back("failed: busy " + std::to_string(i));
        if (i % 1000 == 999) {
          q.put("mark " + std::to_string(i));
          expected_lines.push_back("mark " + std::to_string(i));
        }
      }
    }  // the lane settles on leaving
    ASSERT_EQ(applied.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(applied[i], i);
    EXPECT_EQ(log.lines(), expected_lines);
  }
}

// A slow removal does not hold up the next ones, whose outcomes and lines still wait their turn.
TEST(RemovalLane, RemovalsRunSideBySideAndOutcomesStillComeInOrder) {
  FakeFileSystem fs;
  LogQueue q;
  LogCapture log(q);
  std::mutex mutex;
  std::condition_variable cv;
  bool second_ran = false;
  bool second_ran_meanwhile = false;
  std::vector<int> applied;
  {
    RemovalLane lane(q, fs, true);
    auto outcome = [&applied](int i) {
      return [&applied, i](const std::exception* e) -> std::optional<std::string> {
        applied.push_back(i);
        return e ? std::optional<std::string>(e->what()) : std::nullopt;
      };
    };
    lane.finish(
        [&] {
          std::unique_lock lock(mutex);
          second_ran_meanwhile =
              cv.wait_for(lock, std::chrono::seconds(5), [&] { return second_ran; });
          throw std::runtime_error("first failed");
        },
        "", outcome(0));
    lane.finish(
        [&] {
          {
            std::lock_guard lock(mutex);
            second_ran = true;
          }
          cv.notify_all();
          throw std::runtime_error("second failed");
        },
        "", outcome(1));
    lane.finish([] {}, "", outcome(2));
  }
  EXPECT_TRUE(second_ran_meanwhile);
  EXPECT_EQ(applied, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"first failed", "second failed"}));
}

TEST(RemovalLane, APlannerMeetingAPendingCopyWaitsForTheMoveThatMayFreeIt) {
  FakeFileSystem fs;
  fs.add_file("/rep/x.txt", "the copy of a move whose source cannot be removed");
  LogQueue q;
  RemovalLane lane(q, fs, true);
  lane.finish(
      [&fs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fs.remove_file("/rep/x.txt");  // the failed move takes its copy back
        throw std::runtime_error("source busy");
      },
      "/rep/x.txt", [](const std::exception*) { return std::optional<std::string>(); });
  EXPECT_TRUE(lane.await_copy_at("/rep/x.txt"));
  EXPECT_FALSE(fs.exists("/rep/x.txt"));
}

#ifdef _WIN32
TEST(RemovalLane, OnWindowsANameInAnotherCaseWaitsForThePendingCopyToo) {
  // Windows names are blind to letter case: A.TXT is taken while the copy a.txt stands.
  FakeFileSystem fs;
  fs.add_file("D:\\rep\\x.txt", "the copy of a move whose source cannot be removed");
  LogQueue q;
  RemovalLane lane(q, fs, true);
  lane.finish(
      [&fs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fs.remove_file("D:\\rep\\x.txt");
        throw std::runtime_error("source busy");
      },
      "D:\\rep\\x.txt", [](const std::exception*) { return std::optional<std::string>(); });
  EXPECT_TRUE(lane.await_copy_at("d:\\REP\\X.TXT"));
  EXPECT_FALSE(fs.exists("D:\\rep\\x.txt"));
}
#endif

}  // namespace
}  // namespace dedup::engine
