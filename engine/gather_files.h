// Gathering files: walk_files, the lazy top-down walk of a folder under an extension filter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"

namespace dedup::engine {

/// Lower-case extensions with their leading dot. Absent or empty means every file.
using ExtSet = std::set<std::string>;

/// A lazy walk: top-down, the files of a folder in listing order before its subfolders' subtrees;
/// only regular files and links to them (no pipes, devices or dangling links); no descent into
/// links to folders; unlistable folders (and a missing root) skipped silently.
/// Thread: one at a time.
class FileWalk {
 public:
  FileWalk(std::string root_dir, std::optional<ExtSet> allowed_exts,
           FileSystem& fs = real_file_system());
  /// The next file path (root joined with the relative folder and the name), or none at the end.
  std::optional<std::string> next();

 private:
  void open_folder(const std::string& folder);

  std::optional<ExtSet> allowed_exts_;
  FileSystem& fs_;
  std::vector<std::string> files_;       // files of the folder being yielded, reversed
  std::vector<std::string> folders_;     // folders still to visit, top of stack next
};

/// The listed files, each path once, in order of first appearance: a path listed again (the same
/// text, or the same path in another spelling: relative, or on Windows in other letter case) would
/// make a file its own duplicate.
std::vector<std::string> unique_paths(const std::vector<std::string>& files);

/// Hashes a path's normal form; repeated_paths takes another only in tests.
using PathHash = std::function<std::uint64_t(std::string_view)>;

/// For each listed file, whether it repeats an earlier one in the sense of unique_paths. Costs 16
/// bytes a file while it works, and no copy of any path: a list of a million paths is checked
/// without holding it twice.
std::vector<bool> repeated_paths(const std::vector<std::string>& files,
                                 const PathHash& hash = std::hash<std::string_view>{});

/// Starts a walk of `root_dir`; a file is yielded when `allowed_exts` is absent or empty or holds
/// its lower-cased extension.
FileWalk walk_files(const std::string& root_dir, const std::optional<ExtSet>& allowed_exts,
                    FileSystem& fs = real_file_system());

}  // namespace dedup::engine
