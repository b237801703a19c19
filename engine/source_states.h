// SourceStates: the state each source file was in when a run looked at it, so that the run acts on
// a file only while it is still the file it compared: one saved again meanwhile is left alone.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "engine/act_on_files.h"

namespace dedup::engine {

/// The state a file was in when the run gathered, indexed or scanned it. The path is the run's own
/// (its list, or the paths its walk found), which outlives the run's acting: a million paths are
/// not held twice. 48 bytes: the path's address, and the state without its count of names, which
/// is no part of it.
class NotedState {
 public:
  NotedState(const std::string& path, const FileState& state)
      : path_(&path),
        device_(state.device),
        inode_(state.inode),
        size_(state.size),
        modified_ns_(state.modified_ns),
        changed_ns_(state.changed_ns) {}
  const std::string& path() const { return *path_; }
  std::uint64_t size() const { return size_; }
  /// The state noted (its count of names 1, as a state that says nothing of it).
  FileState state() const { return {device_, inode_, size_, modified_ns_, changed_ns_}; }

 private:
  const std::string* path_;
  std::uint64_t device_;
  std::uint64_t inode_;
  std::uint64_t size_;
  std::int64_t modified_ns_;
  std::int64_t changed_ns_;
};
/// Each file's noted state, in any order; where a path comes twice, the first counts. A plain list,
/// 48 bytes a file, which SourceStates sorts once for its lookups.
using NotedStates = std::vector<NotedState>;

/// The state of each of `files` now, under paths that are those of `files`, which must outlive it;
/// a file whose state cannot be read is left out (acting on it later finds out why, and says so
/// in its failure line).
NotedStates note_states(const std::vector<std::string>& files, FileSystem& fs);

class SourceStates {
 public:
  SourceStates() = default;
  explicit SourceStates(NotedStates noted);

  /// The state noted for `path`; none when it could not be read (the action then finds out why).
  std::optional<FileState> noted(const std::string& path) const;

  /// The state `path`'s file must be in now: its noted state, unless the run's own removal of
  /// another name of the same file (a hard link) has since moved that state on. Thread: the run's.
  std::optional<FileState> expected(const std::string& path) const;

  /// The run removed one name of a file that other names still lead to. Thread: any.
  void relinked(const Relinked& change);

 private:
  using Identity = std::pair<std::uint64_t, std::uint64_t>;
  NotedStates noted_;  // sorted by path
  mutable std::mutex mutex_;
  /// Per file: the state the run first found it in when it removed one of its names, and the
  /// state its latest such removal left it in.
  std::map<Identity, Relinked> relinked_;
};

}  // namespace dedup::engine
