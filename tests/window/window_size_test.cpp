// The window's opening and minimum sizes, without Tk.
#include "window/window_size.h"

#include <gtest/gtest.h>

namespace dedup::window {
namespace {

// The spare heights come off the height alone: 863 - 34 - 85 = 744, with the width still 736. A
// negative spare counts as zero, so 600 loses just the 50, and a result under one pixel is raised
// to 1 in either dimension.
TEST(MinimumWindowSize, IsTheRequestedSizeLessEveryPanesSpareHeight) {
  struct Case {
    const char* why;
    Size requested;
    int list_spare;
    int log_spare;
    Size minimum;
  };
  const Case cases[] = {
      {"both panes give up their spare lines", {736, 863}, 34, 85, {736, 744}},
      {"no spare lines", {700, 600}, 0, 0, {700, 600}},
      {"a negative spare gives up nothing", {700, 600}, -40, 50, {700, 550}},
      {"never below one pixel", {0, 100}, 400, 400, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(minimum_window_size(c.requested, {c.list_spare, c.log_spare}), c.minimum);
  }
}

// Width and height are settled separately. 820 by 720 stands until the widgets ask for more (863
// high), the limit then cuts it (738), and the minimum outranks the limit: 659 is kept on a
// 600-pixel screen.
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
