// Planning where kept files land: make_mirrored_path and make_kept_dst. Free names for files
// whose place is taken come from the run's NameLedger (name_ledger.h).
#pragma once

#include <optional>
#include <string>

#include "common/path_forms.h"
#include "common/snapshot.h"
#include "engine/file_roots.h"

namespace dedup::engine {

/// The absolute form of `dst_root` joined with the relative path of `src_file` from `src_root`.
/// Throws: PathError when the two lie on different drives.
std::string make_mirrored_path(const std::string& src_root, const std::string& src_file,
                               const std::string& dst_root, PathStyle style = native_style);

/// The kept destination of a file in the output tree: mirrored from its root (its entry in
/// `root_for_file`, else `src_dir`, else its own folder), inside the root's alias folder when
/// `root_alias` names one. Throws: PathError.
std::string make_kept_dst(const std::string& src_dir, const std::string& src_file,
                          const std::string& out_dir, const Snapshot<FileRoots>& root_for_file,
                          const Snapshot<PathMap>& root_alias,
                          PathStyle style = native_style);

}  // namespace dedup::engine
