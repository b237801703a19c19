// Acting on files: ensure_dir, copy_file, move_file, delete_file, do_keep and do_dup.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/file_system.h"

namespace dedup::engine {

inline constexpr std::size_t default_chunk = 1048576;

/// Creates `p` with its parents when it is non-empty and nothing stands there. A file standing at
/// `p` is left alone without a report. Throws: FileError when creating fails.
void ensure_dir(const std::string& p, FileSystem& fs = real_file_system());

/// Copies the content of `src` to `dst` (no times or attributes). The bytes go to a staged file
/// (FileSystem::create_staged) that appears under `dst` only when complete and never over an
/// existing file, so a failed copy leaves nothing under `dst`'s name.
/// Throws: FileError naming the failing path.
void copy_file(const std::string& src, const std::string& dst, std::size_t chunk = default_chunk,
               FileSystem& fs = real_file_system());

/// Copies, then removes `src`. The source is never removed before its copy is in place; when the
/// removal fails, the copy this move made is removed again (but kept when the source vanished
/// meanwhile, since it is then the only copy). Throws: FileError (the clean-up's failure when
/// cleaning up fails too).
void move_file(const std::string& src, const std::string& dst, FileSystem& fs = real_file_system());

/// The second half of move_file: removes `src` now that its copy stands at `dst`; when that
/// fails, removes the copy again (but keeps it when `src` vanished meanwhile). Throws: as move_file.
void remove_moved_source(const std::string& src, const std::string& dst,
                         FileSystem& fs = real_file_system());

/// Removes the file when `path` is non-empty and something exists there; a missing file is no
/// failure. Throws: FileError.
void delete_file(const std::string& path, FileSystem& fs = real_file_system());

/// "copy" copies, every other mode moves.
void do_keep(const std::string& src, const std::string& dst, const std::string& op_mode,
             FileSystem& fs = real_file_system());

/// "copy" copies, "move" moves, every other mode deletes `src` (and ignores `rep_dst`).
void do_dup(const std::string& src, const std::string& rep_dst, const std::string& op_mode,
            FileSystem& fs = real_file_system());

/// What is left of an action once its copy is in place: removing its source (empty when nothing
/// is left). It refers to `fs`, which must outlive it.
using ActionRest = std::function<void()>;

/// do_keep in two steps: copies now and returns the rest (a move's removal of the source).
/// Throws: as copy_file.
ActionRest begin_keep(const std::string& src, const std::string& dst, const std::string& op_mode,
                      FileSystem& fs = real_file_system());

/// do_dup in two steps: copies now in "copy" and "move" and returns the rest (a move's removal of
/// the source, or the deletion). Throws: as copy_file.
ActionRest begin_dup(const std::string& src, const std::string& rep_dst, const std::string& op_mode,
                     FileSystem& fs = real_file_system());

}  // namespace dedup::engine
