// Gathering files: the lazy top-down walk behind walk_files.
#include "engine/gather_files.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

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

namespace {

/// What tells two listed paths for one file: the normal form of the absolute path.
std::string _identity(const std::string& f) {
  try {
    // The current folder is asked for only for a relative path: once a file would cost a call.
    return path_normal_form(is_absolute(f) ? absolute_form(f, native_style, "")
                                           : absolute_form(f));
  } catch (const std::exception&) {
    return f;  // no absolute form to be had: the text itself tells repeats apart
  }
}

}  // namespace

std::vector<bool> repeated_paths(const std::vector<std::string>& files, const PathHash& hash) {
  // Sorted by the hash of their identity, then by position, files of one identity stand together
  // with the first listed in front; only within a run of equal hashes are identities compared.
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  keyed.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) keyed.emplace_back(hash(_identity(files[i])), i);
  std::sort(keyed.begin(), keyed.end());
  std::vector<bool> repeated(files.size(), false);
  for (std::size_t start = 0; start < keyed.size();) {
    std::size_t end = start + 1;
    while (end < keyed.size() && keyed[end].first == keyed[start].first) ++end;
    if (end - start > 1) {
      std::vector<std::string> firsts;  // the identities first listed in this run
      for (std::size_t k = start; k < end; ++k) {
        std::string identity = _identity(files[keyed[k].second]);
        if (std::find(firsts.begin(), firsts.end(), identity) != firsts.end()) {
          repeated[keyed[k].second] = true;
        } else {
          firsts.push_back(std::move(identity));
        }
      }
    }
    start = end;
  }
  return repeated;
}

std::vector<std::string> unique_paths(const std::vector<std::string>& files) {
  const std::vector<bool> repeated = repeated_paths(files);
  std::vector<std::string> unique;
  unique.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!repeated[i]) unique.push_back(files[i]);
  }
  return unique;
}

FileWalk walk_files(const std::string& root_dir, const std::optional<ExtSet>& allowed_exts,
                    FileSystem& fs) {
  return FileWalk(root_dir, allowed_exts, fs);
}

}  // namespace dedup::engine
