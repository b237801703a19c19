#include "engine/read_ahead.h"

#include <algorithm>
#include <utility>

namespace dedup::engine {

ReadAhead::ReadAhead(FileSystem& fs, WorkPool& io, std::vector<const std::string*> paths,
                     std::size_t max_files, std::uint64_t max_bytes, std::uint64_t file_bytes)
    : fs_(fs),
      io_(io),
      max_files_(std::max<std::size_t>(max_files, 1)),
      refill_files_(std::max<std::size_t>(max_files_ / 8, 1)),
      max_bytes_(max_bytes),
      file_bytes_(file_bytes) {
  const auto wanted = static_cast<std::size_t>(
      std::count_if(paths.begin(), paths.end(), [](const std::string* p) { return p != nullptr; }));
  if (wanted == paths.size()) {
    wanted_ = std::move(paths);
  } else {
    wanted_.reserve(wanted);
    places_.reserve(wanted);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i] == nullptr) continue;
      wanted_.push_back(paths[i]);
      places_.push_back(i);
    }
  }
  asked_.assign(std::min(wanted_.size(), max_files_ + 1), 0);
  std::lock_guard lock(mutex_);
  schedule(1);
}

ReadAhead::~ReadAhead() { gate_.close(); }

std::size_t ReadAhead::first_wanted_from(std::size_t index) const {
  if (places_.empty()) return std::min(index, wanted_.size());
  return static_cast<std::size_t>(std::lower_bound(places_.begin(), places_.end(), index) -
                                  places_.begin());
}

void ReadAhead::reached(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index <= reached_index_) return;
  reached_index_ = index;
  const std::size_t first = first_wanted_from(index);
  for (std::size_t w = reached_; w < std::min(first, next_); ++w) bytes_ahead_ -= asked_of(w);
  reached_ = first;
  schedule(refill_files_);
}

void ReadAhead::schedule(std::size_t room) {
  if (queued_ || next_ >= wanted_.size()) return;
  // A file the run has already come to is not worth reading ahead.
  if (next_ < reached_) next_ = reached_;
  const bool first = next_ == reached_;
  // A run that has caught up needs its next file at once; otherwise the window waits for `room`.
  const std::size_t places = first ? 1 : room;
  if (next_ >= wanted_.size() || place_of(next_) + places > reached_index_ + max_files_ ||
      !(first || bytes_ahead_ < max_bytes_)) {
    return;
  }
  queued_ = true;
  // One file a step, so that the run's other read-aheads on the same thread get their turns.
  io_.submit(gate_.wrap([this] { step(); }));
}

void ReadAhead::step() {
  std::size_t w = 0;
  {
    std::lock_guard lock(mutex_);
    w = std::max(next_, reached_);
    if (w >= wanted_.size()) {  // the run has passed the last file meanwhile
      queued_ = false;
      return;
    }
  }
  const std::uint64_t asked = fs_.prefetch(*wanted_[w], file_bytes_);
  std::lock_guard lock(mutex_);
  asked_of(w) = asked;
  next_ = std::max(next_, w + 1);
  if (w >= reached_) bytes_ahead_ += asked;
  queued_ = false;
  schedule(1);
}

std::unique_ptr<ReadAhead> start_read_ahead(const Env& env,
                                            std::vector<const std::string*> paths) {
  if (env.io == nullptr || paths.empty()) return nullptr;
  return std::make_unique<ReadAhead>(env.fs, *env.io, std::move(paths));
}

}  // namespace dedup::engine
