#include "engine/read_ahead.h"

#include <algorithm>
#include <utility>

namespace dedup::engine {

ReadAhead::ReadAhead(FileSystem& fs, WorkPool& io, std::vector<const std::string*> paths,
                     std::size_t max_files, std::uint64_t max_bytes, std::uint64_t file_bytes)
    : fs_(fs),
      io_(io),
      paths_(std::move(paths)),
      max_files_(std::max<std::size_t>(max_files, 1)),
      asked_(std::min(paths_.size(), max_files_ + 1), 0),
      max_bytes_(max_bytes),
      file_bytes_(file_bytes) {
  std::lock_guard lock(mutex_);
  schedule();
}

ReadAhead::~ReadAhead() { gate_.close(); }

void ReadAhead::reached(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index <= reached_) return;
  for (std::size_t i = reached_; i < std::min(index, next_); ++i) bytes_ahead_ -= asked_of(i);
  reached_ = index;
  schedule();
}

void ReadAhead::schedule() {
  if (queued_ || next_ >= paths_.size()) return;
  // A file the run has already come to is not worth reading ahead.
  if (next_ < reached_) next_ = reached_;
  const bool first = next_ == reached_;
  if (next_ >= paths_.size() || next_ >= reached_ + max_files_ ||
      !(first || bytes_ahead_ < max_bytes_)) {
    return;
  }
  queued_ = true;
  // One file a step, so that the run's other read-aheads on the same thread get their turns.
  io_.submit(gate_.wrap([this] { step(); }));
}

void ReadAhead::step() {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    index = std::max(next_, reached_);
    if (index >= paths_.size()) {  // the run has passed the last file meanwhile
      queued_ = false;
      return;
    }
  }
  const std::uint64_t asked =
      paths_[index] != nullptr ? fs_.prefetch(*paths_[index], file_bytes_) : 0;
  std::lock_guard lock(mutex_);
  asked_of(index) = asked;
  next_ = std::max(next_, index + 1);
  if (index >= reached_) bytes_ahead_ += asked;
  queued_ = false;
  schedule();
}

std::unique_ptr<ReadAhead> start_read_ahead(const Env& env,
                                            std::vector<const std::string*> paths) {
  if (env.io == nullptr || paths.empty()) return nullptr;
  return std::make_unique<ReadAhead>(env.fs, *env.io, std::move(paths));
}

}  // namespace dedup::engine
