// NameLedger: one listing a folder, then the run's own placements, for choosing free names.
#include "engine/name_ledger.h"

#include <system_error>

#include "common/errors.h"

namespace dedup::engine {

void NameLedger::list_once(const std::string& folder) {
  const std::string key = path_normal_form(folder, style_);
  if (listed_.contains(key)) return;
  try {
    for (const FolderEntry& entry : fs_.list_folder(folder)) {
      held_.insert(path_normal_form(join_path(folder, entry.name, style_), style_));
    }
  } catch (const FileError& e) {
    // A folder that is not there yet holds nothing, nor does a file that stands in its place (the
    // actions into it then fail one by one); any other failure is the planner's.
    if (e.code() != std::errc::no_such_file_or_directory &&
        e.code() != std::errc::not_a_directory) {
      throw;
    }
  }
  listed_.insert(key);
}

bool NameLedger::holds(const std::string& path) {
  list_once(folder_of(path, style_));
  return held_.contains(path_normal_form(path, style_));
}

void NameLedger::take(const std::string& path) {
  list_once(folder_of(path, style_));
  held_.insert(path_normal_form(path, style_));
}

bool NameLedger::recheck(const std::string& path) {
  const std::string key = path_normal_form(path, style_);
  const bool there = fs_.exists(path);
  if (there) {
    held_.insert(key);
  } else if (held_.contains(key)) {
    free(key);
  }
  return there;
}

void NameLedger::free(const std::string& key) {
  held_.erase(key);
  // A freed name may lie below where a search would go on: every search starts over once.
  resume_.clear();
}

void NameLedger::ensure_folder(const std::string& folder) {
  if (folder.empty()) return;
  const std::string key = path_normal_form(folder, style_);
  if (made_.contains(key)) return;
  if (fs_.kind(folder) != FileKind::folder) fs_.create_folders(folder);
  made_.insert(key);
}

std::string NameLedger::first_free(const std::string& folder, const std::string& filename,
                                   const std::function<bool(const std::string&)>& taken) {
  const auto [stem, ext] = split_ext(filename);
  const auto name_at = [&](unsigned long long i) {
    return join_path(folder, i == 0 ? filename : stem + "(" + std::to_string(i) + ")" + ext,
                     style_);
  };
  const std::string search = path_normal_form(join_path(folder, filename, style_), style_);
  unsigned long long i = 0;
  if (auto it = resume_.find(search); it != resume_.end()) i = it->second;
  std::string candidate = name_at(i);
  while (taken(candidate)) candidate = name_at(++i);
  // The answer of `taken` may have freed names (a failed action's copy gone): only then is the
  // search's place forgotten, by free(), before it is kept here.
  resume_[search] = i;
  return candidate;
}

}  // namespace dedup::engine
