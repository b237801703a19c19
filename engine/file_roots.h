// FileRoots: the source root of each of a run's files, the folder its place in the output tree is
// mirrored from. A run can hold a million files under a handful of roots, so each file costs one
// root index beside the list of files the run already holds, not a second copy of its path and of
// its root's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/snapshot.h"

namespace dedup::engine {

using PathMap = std::map<std::string, std::string>;

class FileRoots {
 public:
  FileRoots() = default;
  /// files[i]'s root is roots[root_of[i]]; the two lists are as long. Throws:
  /// std::invalid_argument when they are not, or an index is past `roots`.
  FileRoots(Snapshot<std::vector<std::string>> files, std::vector<std::uint32_t> root_of,
            std::vector<std::string> roots);
  /// From pairs of file and root.
  explicit FileRoots(const PathMap& root_of_file);

  /// The root of the file spelt exactly `file`, or null when none is known. Where a file is
  /// listed twice, its first root.
  const std::string* find(std::string_view file) const;
  std::size_t size() const { return root_of_.size(); }
  bool empty() const { return root_of_.empty(); }

 private:
  const std::string& file(std::size_t i) const { return (*files_)[i]; }

  Snapshot<std::vector<std::string>> files_;
  std::vector<std::uint32_t> root_of_;
  std::vector<std::string> roots_;
  /// Positions in files_ in text order; empty when files_ is in text order already (a resolved
  /// list on Linux is).
  std::vector<std::uint32_t> by_text_;
};

}  // namespace dedup::engine
