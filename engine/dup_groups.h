// DupGroups: the report's pairs, each duplicate with the kept file it duplicates, in the order the
// run disposed of them. A run can pair hundreds of thousands of duplicates; two strings a pair,
// each with its own block, took about twice what their texts do. Here the texts lie end to end in
// large blocks, and a pair whose kept file is the one before's shares that text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/index_iterator.h"

namespace dedup::engine {

class DupGroups {
 public:
  /// (kept destination path, duplicate source path); the texts stay valid while the list lives.
  using Pair = std::pair<std::string_view, std::string_view>;

  DupGroups() = default;
  DupGroups(std::initializer_list<Pair> pairs);
  DupGroups(DupGroups&& other) noexcept;
  DupGroups& operator=(DupGroups&& other) noexcept;
  DupGroups(const DupGroups&) = delete;
  DupGroups& operator=(const DupGroups&) = delete;

  void emplace_back(std::string_view kept, std::string_view dup);
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  Pair operator[](std::size_t i) const { return {pairs_[i].kept, pairs_[i].dup}; }

  using const_iterator = IndexIterator<DupGroups, Pair>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, pairs_.size()}; }

  /// The same pairs in the same order.
  bool operator==(const DupGroups& other) const;

 private:
  struct Entry {
    std::string_view kept;
    std::string_view dup;
  };
  /// `text` copied into the current block (a new one when it does not fit).
  std::string_view keep(std::string_view text);

  std::vector<Entry> pairs_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // the free end of the last block
  std::size_t left_ = 0;  // and how many bytes it has
};

}  // namespace dedup::engine
