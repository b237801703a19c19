#include "engine/kept_digests.h"

#include <exception>
#include <optional>
#include <utility>

#include "common/md5.h"

namespace dedup::engine {

KeptDigests::KeptDigests(FileSystem& fs, WorkPool* pool)
    : fs_(fs), pool_(pool != nullptr && pool->size() > 0 ? pool : nullptr) {}

KeptDigests::~KeptDigests() { take(); }

void KeptDigests::offer(const std::string& kept_dst) {
  if (pool_ == nullptr || closing_) return;
  pool_->submit(gate_.wrap([this, kept_dst] { digest(kept_dst); }));
}

KnownDigests KeptDigests::take() {
  closing_ = true;
  gate_.close();
  std::lock_guard lock(mutex_);
  return std::exchange(known_, {});
}

void KeptDigests::digest(const std::string& path) {
  std::optional<std::string> digest;
  try {
    digest = md5_file_binary(path, fs_, [this] { return !closing_; });
  } catch (const std::exception&) {
    // Left to the report, which reads it again and shows what it finds then.
  }
  if (!digest) return;
  std::lock_guard lock(mutex_);
  known_.emplace(path, std::move(*digest));
}

}  // namespace dedup::engine
