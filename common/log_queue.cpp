// LogQueue: a mutex-guarded deque of whole log lines, "run finished" markers and places held for
// lines known later.
#include "common/log_queue.h"

#include <utility>

#include "common/printable_text.h"

namespace dedup {

void LogQueue::put(std::string line) {
  // A path in a line may be a Linux name that is not UTF-8; the pane shows it escaped.
  line = printable_text(std::move(line));
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{LogItem{LogItem::Kind::line, std::move(line)}});
}

void LogQueue::put_run_finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{LogItem{LogItem::Kind::run_finished, {}}});
}

LogQueue::Place LogQueue::hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{LogItem{}, State::held});
  return front_ + entries_.size() - 1;
}

void LogQueue::fill(Place place, std::optional<std::string> line) {
  if (line) line = printable_text(std::move(*line));
  std::lock_guard<std::mutex> lock(mutex_);
  // A held place is never drained, so it is still in the deque.
  Entry& e = entries_.at(static_cast<std::size_t>(place - front_));
  if (line) {
    e.item = LogItem{LogItem::Kind::line, std::move(*line)};
    e.state = State::ready;
  } else {
    e.state = State::dropped;
  }
}

std::vector<LogItem> LogQueue::drain() {
  std::vector<LogItem> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  while (!entries_.empty() && entries_.front().state != State::held) {
    if (entries_.front().state == State::ready) taken.push_back(std::move(entries_.front().item));
    entries_.pop_front();
    ++front_;
  }
  return taken;
}

}  // namespace dedup
