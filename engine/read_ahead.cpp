#include "engine/read_ahead.h"

#include <algorithm>
#include <utility>

#include "common/thread_priority.h"

namespace dedup::engine {

ReadAhead::ReadAhead(FileSystem& fs, std::vector<const std::string*> paths,
                     std::size_t max_files, std::uint64_t max_bytes, std::uint64_t file_bytes)
    : fs_(fs),
      paths_(std::move(paths)),
      asked_(paths_.size(), 0),
      max_files_(std::max<std::size_t>(max_files, 1)),
      max_bytes_(max_bytes),
      file_bytes_(file_bytes),
      worker_([this] { work(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  moved_.notify_one();
  worker_.join();
}

void ReadAhead::reached(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    if (index <= reached_) return;
    for (std::size_t i = reached_; i < std::min(index, next_); ++i) bytes_ahead_ -= asked_[i];
    reached_ = index;
  }
  moved_.notify_one();
}

void ReadAhead::work() {
  lower_this_thread_priority();  // the copying comes first
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      moved_.wait(lock, [&] {
        if (closing_ || next_ >= paths_.size()) return true;
        // A file the run has already come to is not worth reading ahead.
        if (next_ < reached_) next_ = reached_;
        const bool first = next_ == reached_;
        return next_ < reached_ + max_files_ && (first || bytes_ahead_ < max_bytes_);
      });
      if (closing_ || next_ >= paths_.size()) return;
      index = next_;
    }
    const std::uint64_t asked = fs_.prefetch(*paths_[index], file_bytes_);
    std::lock_guard lock(mutex_);
    asked_[index] = asked;
    next_ = std::max(next_, index + 1);
    if (index >= reached_) bytes_ahead_ += asked;
  }
}

std::unique_ptr<ReadAhead> start_read_ahead(const Env& env,
                                            std::vector<const std::string*> paths) {
  if (env.threads <= 1 || paths.empty()) return nullptr;
  return std::make_unique<ReadAhead>(env.fs, std::move(paths));
}

}  // namespace dedup::engine
