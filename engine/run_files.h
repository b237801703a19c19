// RunFiles: the files a run works on, one at a time, each path at an address that stays put for
// as long as the RunFiles lives. Indexes, buckets and noted states then refer to a path instead of
// holding copies of it: with a million files, every copy is tens of megabytes.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/snapshot.h"
#include "engine/gather_files.h"

namespace dedup::engine {

struct RunParams;
struct Env;

class RunFiles {
 public:
  /// The run's list, read in place, each path once (unique_paths); without a list, a lazy walk of
  /// p.src_dir under p.allowed_exts through env.fs.
  RunFiles(const RunParams& p, const Env& env);
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  /// The next file, or null at the end.
  const std::string* next();

 private:
  Snapshot<std::vector<std::string>> list_;
  std::vector<bool> repeated_;  // in list_
  std::size_t next_ = 0;        // in list_
  std::optional<FileWalk> walk_;
  std::deque<std::string> walked_;  // a deque: adding a path moves none found before
};

}  // namespace dedup::engine
