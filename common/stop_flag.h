// StopFlag: the thread-safe flag the window sets and the rules poll.
#pragma once

#include <atomic>

namespace dedup {

class StopFlag {
 public:
  void clear() noexcept { flag_.store(false); }
  void set() noexcept { flag_.store(true); }
  bool is_set() const noexcept { return flag_.load(); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace dedup
