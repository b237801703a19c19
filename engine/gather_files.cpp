// Gathering files: the lazy top-down walk behind walk_files.
#include "engine/gather_files.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

#include "common/path_forms.h"

namespace dedup::engine {

FileWalk::FileWalk(std::string root_dir, std::optional<ExtSet> allowed_exts, FileSystem& fs)
    : allowed_exts_(std::move(allowed_exts)), fs_(fs) {
  if (allowed_exts_ && allowed_exts_->empty()) allowed_exts_.reset();
  folders_.push_back(std::move(root_dir));
}

std::optional<std::string> FileWalk::next() {
  while (files_.empty()) {
    if (folders_.empty()) return std::nullopt;
    std::string folder = std::move(folders_.back());
    folders_.pop_back();
    open_folder(folder);
  }
  std::string path = std::move(files_.back());
  files_.pop_back();
  return path;
}

void FileWalk::open_folder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  try {
    entries = fs_.list_folder(folder);
  } catch (const std::exception&) {
    return;  // a folder that cannot be listed (or a missing root) is skipped without a word
  }
  // Both lists are stacks: reversed here so that the first listed entry comes out first, and a
  // folder's subtree is finished before its next sibling's starts.
  const std::size_t subfolders_at = folders_.size();
  for (auto& e : entries) {
    if (e.kind == FileKind::folder) {
      if (!e.is_link) folders_.push_back(join_path(folder, e.name));
      continue;  // a link to a folder is neither entered nor yielded
    }
    // Pipes and devices are never read (a pipe would wait for a writer forever), and a dangling
    // link leads to nothing.
    if (e.kind != FileKind::file) continue;
    if (allowed_exts_ && !allowed_exts_->contains(lower_ext(e.name))) continue;
    files_.push_back(join_path(folder, e.name));
  }
  std::reverse(files_.begin(), files_.end());
  std::reverse(folders_.begin() + static_cast<std::ptrdiff_t>(subfolders_at), folders_.end());
}

std::vector<std::string> unique_paths(const std::vector<std::string>& files) {
  std::vector<std::string> unique;
  unique.reserve(files.size());
  std::unordered_set<std::string> seen;
  seen.reserve(files.size());
  for (const std::string& f : files) {
    std::string identity = f;
    try {
      identity = path_normal_form(absolute_form(f));
    } catch (const std::exception&) {
      // No absolute form to be had: the text itself tells repeats apart.
    }
    if (seen.insert(std::move(identity)).second) unique.push_back(f);
  }
  return unique;
}

FileWalk walk_files(const std::string& root_dir, const std::optional<ExtSet>& allowed_exts,
                    FileSystem& fs) {
  return FileWalk(root_dir, allowed_exts, fs);
}

}  // namespace dedup::engine
