// Planning where files land: the mirrored kept destination and a free name for a duplicate.
#include "engine/plan_placement.h"

#include "common/file_system.h"

namespace dedup::engine {
namespace {

// Relative inputs are resolved against the process's folder only in the host's own style; a
// foreign style (Windows paths planned on Linux in tests) has no current folder to borrow.
std::string cwd_for(PathStyle style) {
  return style == native_style ? current_folder() : std::string();
}

}  // namespace

std::string make_mirrored_path(const std::string& src_root, const std::string& src_file,
                               const std::string& dst_root, PathStyle style) {
  const std::string cwd = cwd_for(style);
  const std::string rel = relative_path(src_file, src_root, style, cwd);
  return absolute_form(join_path(dst_root, rel, style), style, cwd);
}

std::string make_kept_dst(const std::string& src_dir, const std::string& src_file,
                          const std::string& out_dir, const std::optional<PathMap>& root_for_file,
                          const std::optional<PathMap>& root_alias, PathStyle style) {
  const std::string cwd = cwd_for(style);
  const std::string f = absolute_form(src_file, style, cwd);
  std::string base = src_dir.empty() ? folder_of(f, style) : absolute_form(src_dir, style, cwd);
  if (root_for_file) {
    // Map lookups compare absolute paths as exact texts.
    if (auto it = root_for_file->find(f); it != root_for_file->end()) {
      base = absolute_form(it->second, style, cwd);
    }
  }
  if (root_alias && !root_alias->empty()) {
    if (auto it = root_alias->find(base); it != root_alias->end() && !it->second.empty()) {
      const std::string rel = relative_path(f, base, style, cwd);
      return absolute_form(join_path(join_path(out_dir, it->second, style), rel, style), style,
                           cwd);
    }
  }
  return make_mirrored_path(base, f, out_dir, style);
}

std::string make_unique_path(const std::string& dirpath, const std::string& filename,
                             const ExistsCheck& exists, PathStyle style) {
  const auto [stem, ext] = split_ext(filename);
  std::string candidate = join_path(dirpath, filename, style);
  for (unsigned long long i = 1; exists(candidate); ++i) {
    candidate = join_path(dirpath, stem + "(" + std::to_string(i) + ")" + ext, style);
  }
  return candidate;
}

std::string make_unique_path(const std::string& dirpath, const std::string& filename) {
  FileSystem& fs = real_file_system();
  return make_unique_path(
      dirpath, filename, [&fs](const std::string& p) { return fs.exists(p); }, native_style);
}

}  // namespace dedup::engine
