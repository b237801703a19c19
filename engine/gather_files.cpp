// Gathering files: the lazy top-down walk behind walk_files.
#include "engine/gather_files.h"

#include <algorithm>
#include <exception>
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
    if (allowed_exts_ && !allowed_exts_->contains(lower_ext(e.name))) continue;
    files_.push_back(join_path(folder, e.name));
  }
  std::reverse(files_.begin(), files_.end());
  std::reverse(folders_.begin() + static_cast<std::ptrdiff_t>(subfolders_at), folders_.end());
}

FileWalk walk_files(const std::string& root_dir, const std::optional<ExtSet>& allowed_exts,
                    FileSystem& fs) {
  return FileWalk(root_dir, allowed_exts, fs);
}

}  // namespace dedup::engine
