// The window's sizes without Tk: the size it opens at and the smallest size it may be given.
#pragma once

#include <initializer_list>

namespace dedup::window {

/// A width and a height in pixels.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

/// The size the window is first given when its widgets fit into it.
inline constexpr Size DEFAULT_WINDOW_SIZE{820, 720};

/// Lines that the file list keeps when the window is made smaller: its three header lines (the
/// sources, the count, the rule) and six paths.
inline constexpr int MIN_LIST_LINES = 3 + 6;
/// Lines that the log pane keeps when the window is made smaller.
inline constexpr int MIN_LOG_LINES = 3;

/// The smallest window in which every control keeps the room it asks for: the requested size, less
/// the height the panes can give up (`spare_heights`, in pixels: each pane's lines beyond the lines
/// it keeps). Each pane's grid row is held at its kept height by its minimum size, so that once one
/// pane has given up all it can the grid takes what is still missing from the other, whatever the
/// rows' weights. Never below 1x1.
Size minimum_window_size(Size requested, std::initializer_list<int> spare_heights);

/// The size the window opens at: DEFAULT_WINDOW_SIZE, grown in each direction to what the widgets
/// ask for, then held within `limit` (the largest window the screen takes), but never below
/// `minimum`, where a control would disappear.
Size initial_window_size(Size requested, Size minimum, Size limit);

}  // namespace dedup::window
