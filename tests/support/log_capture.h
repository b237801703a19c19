// LogCapture: drains a LogQueue into a vector of lines, so tests can check what a run logged.
#pragma once

#include <string>
#include <vector>

#include "common/log_queue.h"

namespace dedup::testing {

class LogCapture {
 public:
  explicit LogCapture(LogQueue& queue) : queue_(queue) {}

  /// Every line logged so far, in order (draining whatever waits in the queue first).
  const std::vector<std::string>& lines() {
    for (auto& item : queue_.drain()) {
      if (item.kind == LogItem::Kind::line) {
        lines_.push_back(std::move(item.text));
      } else {
        ++run_finished_;
      }
    }
    return lines_;
  }

  /// How many "run finished" items have been seen.
  int run_finished() {
    lines();
    return run_finished_;
  }

  /// True when some line starts with `prefix`.
  bool has_line_starting(const std::string& prefix) {
    for (const auto& l : lines()) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  LogQueue& queue_;
  std::vector<std::string> lines_;
  int run_finished_ = 0;
};

}  // namespace dedup::testing
