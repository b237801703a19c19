// Input sources without Tk: path cleaning, the extension filter, root aliases, default folders and
// the resolution of sources into the files a run processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "common/path_forms.h"
#include "common/snapshot.h"
#include "engine/gather_files.h"
#include "engine/plan_placement.h"

namespace dedup::window {

/// Begins the line for a chosen or dropped path that is not added, followed by the path and why.
inline constexpr const char* LINE_NOT_ADDED = "⚠️ 未添加：";

/// Cleans one path from a dialog or a drop: white space and one pair of enclosing braces, then of
/// quotes, go; "{a} {b}" gives "a"; the text is cut at the first line feed, carriage return or two
/// consecutive blanks. May return "".
std::string safe_unbraced_path(std::string_view dropped);

/// The extensions of a ";"-separated filter: trimmed, lower-cased, empty pieces dropped, a "."
/// put in front where missing; order and repeats kept. No wildcards: "*.txt" gives ".*.txt".
std::vector<std::string> parse_exts(std::string_view s);

/// The allowed set for a filter text, or none (every file) when it names no extension.
std::optional<engine::ExtSet> allowed_exts_of(std::string_view exts_text);

/// Alias folder of every root (keys are absolute forms); empty for one root or none. The alias is
/// the root's last component ("root" for a drive root or "/"), then "{base}_2", "{base}_3" for
/// later roots of the same name. No two aliases are equal under the platform's comparison of
/// names (case-insensitive on Windows): a taken alias moves the counter on to the next free one.
engine::PathMap build_root_aliases(const std::vector<std::string>& roots,
                                   PathStyle style = native_style, std::string_view cwd = {});

struct DefaultFolders {
  std::string out_dir;     ///< "{parent}/{base}_去重输出"
  std::string repeat_dir;  ///< "{parent}/{base}_重复收纳"
  std::string report_dir;  ///< the parent
  bool operator==(const DefaultFolders&) const = default;
};

/// The default output, duplicates and report folders beside `src_dir`. For a drive root or "/"
/// the root itself is the parent and "root" the base.
DefaultFolders derive_out_and_repeat(std::string_view src_dir, PathStyle style = native_style,
                                     std::string_view cwd = {});

/// What a list of sources resolves to.
struct Resolution {
  std::vector<std::string> resolved_files;  ///< absolute, no repeats, sorted by path normal form
  std::vector<std::string> source_roots;    ///< folder sources and folders of file sources
  /// Each resolved file's root, an index into source_roots; the first source that yields it wins.
  std::vector<std::uint32_t> root_of_file;
  engine::PathMap root_alias;               ///< build_root_aliases(source_roots)
  std::string primary_root;                 ///< first existing folder source, else first's folder
};

/// Resolves the sources under the extension filter text: folders are walked (walk_files), single
/// files are kept when the filter allows them; sources that no longer exist are skipped.
/// The roots of a resolution's files, which `files` (its resolved_files, taken as a snapshot)
/// holds.
engine::FileRoots file_roots_of(Snapshot<std::vector<std::string>> files, const Resolution& r);

Resolution resolve_sources(const std::vector<std::string>& sources, std::string_view exts_text,
                           FileSystem& fs = real_file_system());

}  // namespace dedup::window
