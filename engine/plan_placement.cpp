// Planning where files land: the mirrored kept destination and a free name for a duplicate.
#include "engine/plan_placement.h"

#include <optional>
#include <string_view>

#include "common/file_system.h"

namespace dedup::engine {
namespace {

// Relative inputs are resolved against the process's folder only in the host's own style; a
// foreign style (Windows paths planned on Linux in tests) has no current folder to borrow. The
// folder is asked for only when a path is relative: a run plans every keeper with absolute paths,
// and asking the system once a file would cost a call a file.
class Absolute {
 public:
  explicit Absolute(PathStyle style) : style_(style) {}
  std::string operator()(std::string_view path) {
    return absolute_form(path, style_, is_absolute(path, style_) ? std::string_view() : cwd());
  }
  std::string relative(std::string_view file, std::string_view base) {
    const bool both = is_absolute(file, style_) && is_absolute(base, style_);
    return relative_path(file, base, style_, both ? std::string_view() : cwd());
  }

 private:
  std::string_view cwd() {
    if (!cwd_) cwd_ = style_ == native_style ? current_folder() : std::string();
    return *cwd_;
  }
  PathStyle style_;
  std::optional<std::string> cwd_;
};

}  // namespace

std::string make_mirrored_path(const std::string& src_root, const std::string& src_file,
                               const std::string& dst_root, PathStyle style) {
  Absolute absolute(style);
  return absolute(join_path(dst_root, absolute.relative(src_file, src_root), style));
}

std::string make_kept_dst(const std::string& src_dir, const std::string& src_file,
                          const std::string& out_dir, const Snapshot<FileRoots>& root_for_file,
                          const Snapshot<PathMap>& root_alias, PathStyle style) {
  Absolute absolute(style);
  const std::string f = absolute(src_file);
  std::string base = src_dir.empty() ? folder_of(f, style) : absolute(src_dir);
  if (root_for_file) {
    // Lookups compare absolute paths as exact texts.
    if (const std::string* root = root_for_file->find(f)) base = absolute(*root);
  }
  if (root_alias && !root_alias->empty()) {
    if (auto it = root_alias->find(base); it != root_alias->end() && !it->second.empty()) {
      const std::string rel = absolute.relative(f, base);
      return absolute(join_path(join_path(out_dir, it->second, style), rel, style));
    }
  }
  return make_mirrored_path(base, f, out_dir, style);
}

}  // namespace dedup::engine
