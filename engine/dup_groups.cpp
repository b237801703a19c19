// DupGroups: pairs whose texts lie end to end in large blocks.
#include "engine/dup_groups.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dedup::engine {
namespace {

/// Texts go into blocks of this size (a longer text into one of its own): little is left unused,
/// and no block is ever moved.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

}  // namespace

DupGroups::DupGroups(std::initializer_list<Pair> pairs) {
  for (const auto& [kept, dup] : pairs) emplace_back(kept, dup);
}

DupGroups::DupGroups(DupGroups&& other) noexcept
    : pairs_(std::exchange(other.pairs_, {})),
      blocks_(std::exchange(other.blocks_, {})),
      next_(std::exchange(other.next_, nullptr)),
      left_(std::exchange(other.left_, 0)) {}

DupGroups& DupGroups::operator=(DupGroups&& other) noexcept {
  if (this != &other) {
    pairs_ = std::exchange(other.pairs_, {});
    blocks_ = std::exchange(other.blocks_, {});
    next_ = std::exchange(other.next_, nullptr);
    left_ = std::exchange(other.left_, 0);
  }
  return *this;
}

std::string_view DupGroups::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    // A text longer than a block gets one of its own.
    const std::size_t size = std::max(kBlockBytes, text.size());
    blocks_.emplace_back(new char[size]);
    next_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(next_, text.data(), text.size());
  const std::string_view kept(next_, text.size());
  next_ += text.size();
  left_ -= text.size();
  return kept;
}

void DupGroups::emplace_back(std::string_view kept, std::string_view dup) {
  // The duplicates of one kept file come one after another: its text is held once.
  const std::string_view kept_text =
      !pairs_.empty() && pairs_.back().kept == kept ? pairs_.back().kept : keep(kept);
  pairs_.push_back({kept_text, keep(dup)});
}

bool DupGroups::operator==(const DupGroups& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

}  // namespace dedup::engine
