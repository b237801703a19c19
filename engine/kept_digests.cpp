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

void KeptDigests::offer_bytes(const std::string& kept_dst, std::string_view bytes) {
  // Bytes held are those of a short file: digested here, they cost less than a task would.
  if (!closing_) known(kept_dst, md5_bytes(bytes));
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
  if (digest) known(path, std::move(*digest));
}

void KeptDigests::known(const std::string& path, std::string digest) {
  std::lock_guard lock(mutex_);
  known_.emplace(path, std::move(digest));
}

}  // namespace dedup::engine
