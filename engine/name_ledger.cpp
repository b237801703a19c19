// NameLedger: one listing a folder, then the run's own placements, for choosing free names.
#include "engine/name_ledger.h"

#include <system_error>

#include "common/errors.h"

namespace dedup::engine {

NameSet& NameLedger::names_beside(const std::string& path) {
  const std::string folder = folder_of(path, style_);
  const auto [it, fresh] = held_.try_emplace(path_normal_form(folder, style_));
  if (!fresh) return it->second;
  try {
    for (const FolderEntry& entry : fs_.list_folder(folder)) {
      it->second.insert(path_normal_form(entry.name, style_));
    }
  } catch (const FileError& e) {
    // A folder that is not there yet holds nothing, nor does a file that stands in its place (the
    // actions into it then fail one by one); any other failure is the planner's, and the folder
    // is listed again when next asked about.
    if (e.code() != std::errc::no_such_file_or_directory &&
        e.code() != std::errc::not_a_directory) {
      held_.erase(it);
      throw;
    }
  }
  return it->second;
}

std::string NameLedger::name_key(const std::string& path) const {
  return path_normal_form(base_name(path, style_), style_);
}

bool NameLedger::holds(const std::string& path) {
  return names_beside(path).contains(name_key(path));
}

void NameLedger::take(const std::string& path) { names_beside(path).insert(name_key(path)); }

bool NameLedger::recheck(const std::string& path) {
  const bool there = fs_.exists(path);
  // A folder not listed yet is read from the disk when first asked about.
  const auto it = held_.find(path_normal_form(folder_of(path, style_), style_));
  if (it == held_.end()) return there;
  if (there) {
    it->second.insert(name_key(path));
  } else if (it->second.erase(name_key(path))) {
    // A freed name may lie below where a search would go on: every search starts over once.
    resume_.clear();
  }
  return there;
}

void NameLedger::ensure_folder(const std::string& folder) {
  if (folder.empty()) return;
  const std::string key = path_normal_form(folder, style_);
  if (made_.contains(key)) return;
  if (fs_.kind(folder) != FileKind::folder) {
    fs_.create_folders(folder);
    // Made just now, it holds only what the run places: nothing to list. A name another program
    // puts there meanwhile is refused on publishing, as after any listing.
    held_.try_emplace(key);
  }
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
  // search's place forgotten, by recheck(), before it is kept here.
  resume_[search] = i;
  return candidate;
}

}  // namespace dedup::engine
