// The window's sizes without Tk: opening size and minimum size.
#include "window/window_size.h"

#include <algorithm>

namespace dedup::window {

Size minimum_window_size(Size requested, std::initializer_list<int> spare_heights) {
  int shrink = 0;
  // A negative spare counts as 0, so it cannot cancel another pane's: 120 and -30 shrink the
  // height by 120, not 90.
  for (const int spare : spare_heights) shrink += std::max(0, spare);
  return {std::max(1, requested.width), std::max(1, requested.height - shrink)};
}

Size initial_window_size(Size requested, Size minimum, Size limit) {
  auto fit = [](int preferred, int asked, int lowest, int highest) {
    // The lower bound is applied last, so it wins over a smaller limit, where std::clamp would be
    // undefined: asked 900, limit 800, minimum 850 gives 850.
    return std::max(lowest, std::min(std::max(preferred, asked), highest));
  };
  return {fit(DEFAULT_WINDOW_SIZE.width, requested.width, minimum.width, limit.width),
          fit(DEFAULT_WINDOW_SIZE.height, requested.height, minimum.height, limit.height)};
}

}  // namespace dedup::window
