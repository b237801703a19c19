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

/// Lines that the file list and the log pane keep when the window is made smaller.
inline constexpr int MIN_PANE_LINES = 3;

/// A pane in a grid row of the window that may give up height: how many pixels (its lines beyond
/// MIN_PANE_LINES), and its row's weight.
struct ShrinkablePane {
  int spare = 0;
  int weight = 1;
};

/// The smallest window in which every control keeps the room it asks for: the requested size, less
/// the height the panes can give up. Tk's grid takes a missing height from the weighted rows in
/// proportion to their weights, so the window can shrink only until the first pane has given up
/// all of its spare height. Never below 1x1.
Size minimum_window_size(Size requested, std::initializer_list<ShrinkablePane> panes);

/// The size the window opens at: DEFAULT_WINDOW_SIZE, grown in each direction to what the widgets
/// ask for, then held within `limit` (the largest window the screen takes), but never below
/// `minimum`, where a control would disappear.
Size initial_window_size(Size requested, Size minimum, Size limit);

}  // namespace dedup::window
