// GatedExtractor: a text extractor that holds a run at one document until the test lets it go, so
// that a window test can look at a run half way through; it can also take its time per document.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/run_frame.h"

namespace dedup::testing {

/// The run must have ended before the extractor goes.
class GatedExtractor {
 public:
  /// The `hold_at`-th call (from 1; 0: none) waits until open(); each call before it first takes
  /// `pace`.
  explicit GatedExtractor(std::size_t hold_at,
                          std::chrono::milliseconds pace = std::chrono::milliseconds(0))
      : hold_at_(hold_at), pace_(pace) {}

  /// The text of a file is its bytes.
  engine::TextExtractor fn() {
    return [this](const std::string& path) -> std::optional<std::string> {
      std::unique_lock lock(mutex_);
      const std::size_t call = ++calls_;
      if (call < hold_at_) {
        // Stands for the time extracting a document takes: what gives the run a steady rate.
        lock.unlock();
        std::this_thread::sleep_for(pace_);
        lock.lock();
      }
      if (call == hold_at_) {
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        holding_ = false;
      }
      lock.unlock();
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
  }

  /// A call is held at the gate now.
  bool holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }

  /// Lets the held call and every later one through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  ~GatedExtractor() { open(); }

 private:
  const std::size_t hold_at_;
  const std::chrono::milliseconds pace_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_ = 0;
  bool holding_ = false;
  bool open_ = false;
};

}  // namespace dedup::testing
