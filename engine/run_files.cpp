// RunFiles: a run's list read in place, or a walk's paths kept where they stay put.
#include "engine/run_files.h"

#include <utility>

#include "engine/run_frame.h"

namespace dedup::engine {

RunFiles::RunFiles(const RunParams& p, const Env& env) : list_(p.files_list) {
  if (list_) {
    repeated_ = repeated_paths(*list_);
  } else {
    walk_.emplace(walk_files(p.src_dir, p.allowed_exts, env.fs));
  }
}

const std::string* RunFiles::next() {
  if (list_) {
    while (next_ < list_->size() && repeated_[next_]) ++next_;
    return next_ < list_->size() ? &(*list_)[next_++] : nullptr;
  }
  std::optional<std::string> path = walk_->next();
  if (!path) return nullptr;
  return &walked_.emplace_back(std::move(*path));
}

}  // namespace dedup::engine
