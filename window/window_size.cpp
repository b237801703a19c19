// The window's sizes without Tk: opening size and minimum size.
#include "window/window_size.h"

#include <algorithm>
#include <climits>

namespace dedup::window {

Size minimum_window_size(Size requested, std::initializer_list<ShrinkablePane> panes) {
  int total_weight = 0;
  for (const auto& p : panes) total_weight += std::max(0, p.weight);
  // A row without weight gives up nothing, so its pane does not bound the shrinking.
  int shrink = total_weight > 0 ? INT_MAX : 0;
  for (const auto& p : panes) {
    if (p.weight > 0) shrink = std::min(shrink, std::max(0, p.spare) * total_weight / p.weight);
  }
  return {std::max(1, requested.width), std::max(1, requested.height - shrink)};
}

Size initial_window_size(Size requested, Size minimum, Size limit) {
  auto fit = [](int preferred, int asked, int lowest, int highest) {
    return std::max(lowest, std::min(std::max(preferred, asked), highest));
  };
  return {fit(DEFAULT_WINDOW_SIZE.width, requested.width, minimum.width, limit.width),
          fit(DEFAULT_WINDOW_SIZE.height, requested.height, minimum.height, limit.height)};
}

}  // namespace dedup::window
