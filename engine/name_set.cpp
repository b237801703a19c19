// NameSet: open addressing over places in one block of names.
#include "engine/name_set.h"

#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace dedup::engine {

// Works only for slot values from kFirstPlace up: value 2 means place 0 in texts_. The view points
// into texts_, so a later insert can leave it dangling.
std::string_view NameSet::name_at(std::uint32_t slot_value) const {
  const std::size_t place = slot_value - kFirstPlace;
  std::uint32_t length = 0;
  // Names vary in length, so a length can start at any byte, aligned or not; hence the copy.
  std::memcpy(&length, texts_.data() + place, sizeof length);
  return std::string_view(texts_).substr(place + sizeof length, length);
}

std::size_t NameSet::find_slot(std::string_view name, bool& found) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(name) & mask;
  std::size_t first_free = slots_.size();
  for (;; i = (i + 1) & mask) {
    const std::uint32_t value = slots_[i];
    if (value == kEmpty) {
      found = false;
      return first_free < slots_.size() ? first_free : i;
    }
    if (value == kRemoved) {
      // The first removed slot is remembered for reuse, but the probe goes on, since the name may
      // still lie further along.
      if (first_free == slots_.size()) first_free = i;
    } else if (name_at(value) == name) {
      found = true;
      return i;
    }
  }
}

bool NameSet::contains(std::string_view name) const {
  // Before the first insert there is no table, and the mask in find_slot would wrap around.
  if (size_ == 0) return false;
  bool found = false;
  find_slot(name, found);
  return found;
}

bool NameSet::insert(std::string_view name) {
  // Kept at most three quarters full, removed slots counted, so every probe meets an empty slot.
  if ((taken_slots_ + 1) * 4 > slots_.size() * 3) grow();
  bool found = false;
  const std::size_t i = find_slot(name, found);
  if (found) return false;
  const std::size_t place = texts_.size();
  if (name.size() > std::numeric_limits<std::uint32_t>::max() ||
      place + sizeof(std::uint32_t) + name.size() >
          std::numeric_limits<std::uint32_t>::max() - kFirstPlace) {
    throw std::length_error("NameSet: names too long");
  }
  const auto length = static_cast<std::uint32_t>(name.size());
  texts_.append(reinterpret_cast<const char*>(&length), sizeof length);
  texts_.append(name);
  // A reused removed slot is already counted.
  if (slots_[i] == kEmpty) ++taken_slots_;
  slots_[i] = static_cast<std::uint32_t>(place) + kFirstPlace;
  ++size_;
  return true;
}

bool NameSet::erase(std::string_view name) {
  if (size_ == 0) return false;
  bool found = false;
  const std::size_t i = find_slot(name, found);
  if (!found) return false;
  // Marking the slot empty would end the probe too early for names placed past it.
  slots_[i] = kRemoved;
  --size_;
  return true;
}

// With 12 names in 16 slots, the next insert makes 64, as 32 * 3 falls short of 13 * 8; with only
// 5 names left among removed slots, 16 is enough.
void NameSet::grow() {
  // Twice the names held, at least 16 slots; removed slots are left behind.
  std::size_t capacity = 16;
  while (capacity * 3 < (size_ + 1) * 4 * 2) capacity *= 2;
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(capacity, kEmpty);
  taken_slots_ = size_;
  const std::size_t mask = capacity - 1;
  for (std::uint32_t value : old) {
    if (value < kFirstPlace) continue;
    std::size_t i = std::hash<std::string_view>{}(name_at(value)) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    // The value moves over as it is, because texts_ does not change here.
    slots_[i] = value;
  }
}

}  // namespace dedup::engine
