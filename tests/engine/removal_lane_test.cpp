// Tests for the removal lane: outcomes and lines in the order of the actions however far the lane
// falls behind, and planners that meet a pending copy seeing the name a failed move frees.
#include "engine/removal_lane.h"

#include <gtest/gtest.h>

#include <chrono>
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
  EXPECT_FALSE(lane.exists("/rep/x.txt"));
}

}  // namespace
}  // namespace dedup::engine
