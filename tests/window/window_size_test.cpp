// The window's opening and minimum sizes, without Tk.
#include "window/window_size.h"

#include <gtest/gtest.h>

namespace dedup::window {
namespace {

TEST(MinimumWindowSize, StopsWhereTheFirstPaneHasGivenUpItsSpareHeight) {
  struct Case {
    const char* why;
    Size requested;
    ShrinkablePane list;
    ShrinkablePane log;
    Size minimum;
  };
  const Case cases[] = {
      // The grid takes 2/3 of a missing height from the list's row and 1/3 from the log's: the
      // list's 136 spare pixels are gone after 204, while the log has given up only 68 of 85.
      {"the list runs out first", {736, 863}, {136, 2}, {85, 1}, {736, 659}},
      {"the log runs out first", {736, 863}, {200, 2}, {30, 1}, {736, 773}},
      {"equal weights", {700, 600}, {90, 1}, {60, 1}, {700, 480}},
      {"no spare lines", {700, 600}, {0, 2}, {85, 1}, {700, 600}},
      {"a row without weight bounds nothing", {700, 600}, {40, 0}, {50, 1}, {700, 550}},
      {"no weighted row", {700, 600}, {40, 0}, {50, 0}, {700, 600}},
      {"never below one pixel", {0, 100}, {400, 1}, {400, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(minimum_window_size(c.requested, {c.list, c.log}), c.minimum);
  }
}

TEST(InitialWindowSize, GrowsToTheWidgetsWithinTheScreenButNotBelowTheMinimum) {
  struct Case {
    const char* why;
    Size requested;
    Size minimum;
    Size limit;
    Size size;
  };
  const Case cases[] = {
      {"the default suffices", {700, 600}, {700, 480}, {1920, 1050}, {820, 720}},
      {"taller widgets", {736, 863}, {736, 659}, {1920, 1050}, {820, 863}},
      {"wider widgets", {900, 700}, {900, 600}, {1920, 1050}, {900, 720}},
      {"a low screen", {736, 863}, {736, 659}, {1366, 738}, {820, 738}},
      {"a screen lower than the minimum", {736, 863}, {736, 659}, {1024, 600}, {820, 659}},
      {"a narrow screen", {736, 863}, {736, 659}, {800, 1050}, {800, 863}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(initial_window_size(c.requested, c.minimum, c.limit), c.size);
  }
}

}  // namespace
}  // namespace dedup::window
