// LogQueue: the thread-safe first-in-first-out queue of whole log lines, plus the "run finished" item.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace dedup {

struct LogItem {
  enum class Kind { line, run_finished };
  Kind kind = Kind::line;
  std::string text;  ///< the line, without a line end (empty for run_finished)
};

/// Producers put whole lines; one consumer drains them in order. Thread: any.
class LogQueue {
 public:
  void put(std::string line);
  /// Marks the end of a worker's run, after its last line.
  void put_run_finished();
  /// Takes every waiting item, in order, without blocking.
  std::vector<LogItem> drain();

 private:
  std::mutex mutex_;
  std::deque<LogItem> items_;
};

}  // namespace dedup
