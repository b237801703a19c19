// NameSet: the names one folder holds, for the name ledger. A run can place a million files, so
// the names lie end to end in one block with a table of where each starts: about half of what a
// set of strings, with a node and a string for each name, takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dedup::engine {

class NameSet {
 public:
  bool contains(std::string_view name) const;
  /// Adds `name`; false when it was there already.
  bool insert(std::string_view name);
  /// Removes `name`; false when it was not there.
  bool erase(std::string_view name);
  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kRemoved = 1;
  static constexpr std::uint32_t kFirstPlace = 2;  // slots hold a name's place + kFirstPlace

  /// The slot holding `name`, or else the first free (empty or removed) slot on its probe path.
  /// `found` tells which. The table must have a free slot.
  std::size_t find_slot(std::string_view name, bool& found) const;
  std::string_view name_at(std::uint32_t slot_value) const;
  void grow();

  /// Each name once: its length in four bytes, then its bytes. A removed name's bytes stay until
  /// the set goes.
  std::string texts_;
  std::vector<std::uint32_t> slots_;  // open addressing, linear probing; a power of two long
  std::size_t size_ = 0;              // names held
  std::size_t taken_slots_ = 0;       // slots not empty: names and removed ones
};

}  // namespace dedup::engine
