// LogQueue: a mutex-guarded deque of whole log lines and "run finished" markers.
#include "common/log_queue.h"

#include <utility>

namespace dedup {

void LogQueue::put(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(LogItem{LogItem::Kind::line, std::move(line)});
}

void LogQueue::put_run_finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(LogItem{LogItem::Kind::run_finished, {}});
}

std::vector<LogItem> LogQueue::drain() {
  std::deque<LogItem> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(items_);
  }
  return std::vector<LogItem>(std::make_move_iterator(taken.begin()),
                              std::make_move_iterator(taken.end()));
}

}  // namespace dedup
