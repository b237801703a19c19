// LogQueue: the thread-safe first-in-first-out queue of whole log lines, plus the "run finished" item.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dedup {

struct LogItem {
  enum class Kind { line, run_finished };
  Kind kind = Kind::line;
  std::string text;  ///< the line, without a line end (empty for run_finished)
};

/// Producers put whole lines; one consumer drains them in order. A line is always well-formed
/// UTF-8: bytes that are not (a Linux file name's) are written as "\xHH" (printable_text). Thread:
/// any.
/// A producer may hold a place for a line it learns only later (the outcome of work finishing on
/// another thread): lines put after the place wait behind it until it is filled or dropped.
class LogQueue {
 public:
  using Place = std::uint64_t;

  void put(std::string line);
  /// Marks the end of a worker's run, after its last line.
  void put_run_finished();
  /// Holds the next place in order for a line that `fill` gives later.
  Place hold();
  /// Puts `line` at a held place, or drops the place when there is none.
  void fill(Place place, std::optional<std::string> line);
  /// Takes every waiting item up to the first place still held, in order, without blocking.
  std::vector<LogItem> drain();

 private:
  enum class State { ready, held, dropped };
  struct Entry {
    LogItem item;
    State state = State::ready;
  };
  std::mutex mutex_;
  std::deque<Entry> entries_;
  Place front_ = 0;  ///< the place of entries_.front()
};

}  // namespace dedup
