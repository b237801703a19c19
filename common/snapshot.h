// Snapshot: a value taken as it stands and never changed again, which any number of holders share.
// The window's resolved inputs can hold a million paths; a run takes them as a snapshot, so
// starting a run costs a reference count instead of copies of every path, and the window may
// resolve new inputs meanwhile without touching the run's.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace dedup {

/// Like std::optional<const T>, except that copies share the one value. Absent when default made
/// or made from std::nullopt.
template <class T>
class Snapshot {
 public:
  Snapshot() = default;
  Snapshot(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): reads as optional's
  Snapshot(T value)            // NOLINT(google-explicit-constructor): a value is its snapshot
      : value_(std::make_shared<const T>(std::move(value))) {}
  Snapshot(std::optional<T> value)  // NOLINT(google-explicit-constructor): the same, or absent
      : value_(value ? std::make_shared<const T>(std::move(*value)) : nullptr) {}

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  /// Throws: std::bad_optional_access when absent.
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

 private:
  std::shared_ptr<const T> value_;
};

}  // namespace dedup
