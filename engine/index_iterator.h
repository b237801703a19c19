// IndexIterator: walks a list that hands out its items by position, as values made on the spot
// (views into the list's own storage), so that the list can be read with a range-for.
#pragma once

#include <cstddef>
#include <iterator>

namespace dedup::engine {

/// A forward iterator over `list[0]`, `list[1]`, ... (List::operator[] returning Value).
template <typename List, typename Value>
class IndexIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  IndexIterator() = default;
  IndexIterator(const List* list, std::size_t i) : list_(list), i_(i) {}
  Value operator*() const { return (*list_)[i_]; }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  IndexIterator operator++(int) { return {list_, i_++}; }
  bool operator==(const IndexIterator& other) const { return i_ == other.i_; }

 private:
  const List* list_ = nullptr;
  std::size_t i_ = 0;
};

}  // namespace dedup::engine
