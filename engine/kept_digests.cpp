#include "engine/kept_digests.h"

#include <exception>
#include <optional>
#include <utility>

#include "common/md5.h"
#include "common/thread_priority.h"

namespace dedup::engine {

KeptDigests::KeptDigests(FileSystem& fs, bool behind) : fs_(fs) {
  if (behind) worker_ = std::thread([this] { work(); });
}

KeptDigests::~KeptDigests() { take(); }

void KeptDigests::offer(const std::string& kept_dst) {
  if (!worker_.joinable() || closing_) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(kept_dst);
  }
  offered_.notify_one();
}

KnownDigests KeptDigests::take() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  offered_.notify_one();
  if (worker_.joinable()) worker_.join();
  return std::exchange(known_, {});
}

void KeptDigests::work() {
  lower_this_thread_priority();  // the copying comes first
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      offered_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    std::optional<std::string> digest;
    try {
      digest = md5_file_binary(path, fs_, [this] { return !closing_; });
    } catch (const std::exception&) {
      // Left to the report, which reads it again and shows what it finds then.
    }
    if (digest) {
      std::lock_guard lock(mutex_);
      known_.emplace(std::move(path), std::move(*digest));
    }
  }
}

}  // namespace dedup::engine
