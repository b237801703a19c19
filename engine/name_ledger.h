// NameLedger: the names that the folders a run places files in hold, as the run's planner of
// names must see them, without asking the disk about every candidate name.
//
// A folder is listed once, when the run first plans a name in it; from then on the ledger learns
// every name the run takes and every name a failed action frees. The first free name for a file
// ("{stem}({i}){ext}", the first free counter from 1) is then found from where the last search
// for the same name stopped, instead of testing every taken name again: the hundredth copy of
// f5.txt costs one test, not a hundred. Something another program puts in a folder after its
// listing is not seen here; publishing never replaces anything, so such a name is refused when
// the file is published, and the planner takes the next free one.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/file_system.h"
#include "common/path_forms.h"
#include "engine/name_set.h"

namespace dedup::engine {

class NameLedger {
 public:
  explicit NameLedger(FileSystem& fs, PathStyle style = native_style) : fs_(fs), style_(style) {}

  /// Whether a name stands at `path`, as listed and as the run has placed and freed since.
  /// Throws: FileError when the folder exists and cannot be listed.
  bool holds(const std::string& path);
  /// The run has placed (or plans to place) a file at `path`.
  void take(const std::string& path);
  /// Asks the disk again whether something stands at `path` (after an action that may have freed
  /// it failed); returns the answer.
  bool recheck(const std::string& path);

  /// Creates the folder with its missing parents, once a run: later calls for it do nothing. A
  /// folder made here is known to be empty, and is not listed.
  void ensure_folder(const std::string& folder);

  /// The first name in `folder` for `filename` at which `taken` is false: `filename`, else
  /// "{stem}({i}){ext}" for i = 1, 2, ... A search for the same name goes on from where the last
  /// one stopped, as long as no name has been freed since; `taken` must answer true for every
  /// name holds() answers true for that was placed and is still there.
  std::string first_free(const std::string& folder, const std::string& filename,
                         const std::function<bool(const std::string&)>& taken);

 private:
  /// The names held in `path`'s folder, listed first if it was not yet.
  NameSet& names_beside(const std::string& path);
  /// The normal form of `path`'s last component.
  std::string name_key(const std::string& path) const;

  FileSystem& fs_;
  PathStyle style_;
  /// Per listed folder (normal form): the normal forms of the names it holds. Names only, not
  /// whole paths: a run places a million files in a few hundred folders.
  std::unordered_map<std::string, NameSet> held_;
  std::unordered_set<std::string> made_;     // folders (normal forms) made or found this run
  /// Per folder and file name (normal form of their join): the counter the last search chose;
  /// every smaller counter was taken then. Cleared whenever a name is freed.
  std::unordered_map<std::string, unsigned long long> resume_;
};

}  // namespace dedup::engine
