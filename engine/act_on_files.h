// Acting on files: ensure_dir, copy_file, delete_file, and a keeper's and a duplicate's action
// (begin_keep, begin_dup) with its rest.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/file_system.h"

namespace dedup::engine {

inline constexpr std::size_t default_chunk = 1048576;

/// What a run does with the files it places: "copy" copies keepers and duplicates; "move" moves
/// both; "delete" moves keepers and deletes duplicates.
enum class Mode { copy, move, delete_duplicates };

/// The mode a word names: exactly "copy", "move" or "delete"; none for any other word, which the
/// caller refuses before anything is touched (a mistyped word must never delete). Parsed once, at
/// the edges: the window's choice, the driver's argument.
std::optional<Mode> parse_mode(std::string_view word);
/// The word that names `mode`: "copy", "move" or "delete".
std::string_view mode_word(Mode mode);

/// Creates `p` with its parents when it is non-empty and nothing stands there. A file standing at
/// `p` is left alone without a report. Throws: FileError when creating fails.
void ensure_dir(const std::string& p, FileSystem& fs = real_file_system());

/// The whole content of a short source as the run read it after noting its state, while no other
/// program had it open for writing. A file still in its noted state has not been written to since,
/// so a copy of it can come from these bytes instead of reading the file again.
struct ReadContent {
  std::string bytes;
};

/// Whether `read` can be the content of a source expected in state `expected`: a copy that
/// succeeds has exactly these bytes (see copy_file).
bool copies_from(const ReadContent* read, const std::optional<FileState>& expected);

/// What a copy came to: the state its source was copied in and, when the copy could not take the
/// source's modification time, why (the copy stands all the same, dated when it was made).
struct Copied {
  FileState source;
  std::optional<FileError> time_not_kept;
};

/// Copies the content of `src` to `dst`, and its modification time, as Explorer does (no other
/// times, no attributes). The bytes go to a staged file (FileSystem::create_staged), dated like
/// the source in the state the copy checked, which appears under `dst` only when complete and
/// never over an existing file, so a failed copy leaves nothing under `dst`'s name. A time the
/// file system refuses fails nothing: the copy appears and says so. Only a regular file is
/// copied. The copy is dropped when `src` is not in state `expected` (when given) as it is opened,
/// or when it does not stay in the state it was opened in until the copy is complete: a file
/// being saved meanwhile is never published half old, half new.
/// With `read` (see ReadContent), read since `expected` was noted: when `src` is still in state
/// `expected`, the copy is written from those bytes and the source is not opened; otherwise the
/// copy reads it as without.
/// Throws: FileError naming the failing path (FileFault::changed for a source that changed).
Copied copy_file(const std::string& src, const std::string& dst, std::size_t chunk = default_chunk,
                 FileSystem& fs = real_file_system(),
                 const std::optional<FileState>& expected = std::nullopt,
                 const ReadContent* read = nullptr);

/// A file that other names still lead to (hard links) after an action removed one of them: its
/// state just before the removal and after it (the removal moves its change time).
struct Relinked {
  FileState before;
  FileState after;
};

/// The second half of a move, which always copies and then removes, even within one volume:
/// removes `src` now that its copy, made while `src` was in state `copied`, stands at `dst`, and
/// only while it is still the file that was copied, in the state it was copied in. When that
/// fails, removes the copy again (but keeps it when `src` vanished meanwhile, since it is then the
/// only copy). Throws: FileError (the clean-up's failure when cleaning up fails too).
std::optional<Relinked> remove_moved_source(const std::string& src, const std::string& dst,
                                            const FileState& copied,
                                            FileSystem& fs = real_file_system());

/// Removes the file when `path` is non-empty and something exists there; a missing file is no
/// failure. Only a regular file, or a symbolic link to one (the link itself, never its target),
/// is removed, and only while it is in state `expected` (when given). Throws: FileError, with
/// FileFault::dangling_link for a link whose target is gone.
std::optional<Relinked> delete_file(const std::string& path, FileSystem& fs = real_file_system(),
                                    const std::optional<FileState>& expected = std::nullopt);

/// What is left of an action once its copy is in place: removing its source (empty when nothing
/// is left). It refers to `fs`, which must outlive it.
using ActionRest = std::function<std::optional<Relinked>()>;

/// An action whose copy is in place: what is left of it, and why its copy could not take the
/// source's modification time, if it could not (see Copied).
struct Begun {
  ActionRest rest;
  std::optional<FileError> time_not_kept;
};

/// A keeper's action in two steps: "copy" copies, "move" and "delete" move. Copies now and returns
/// the rest (a move's removal of the source), which a run may finish behind. The
/// source must be in state `expected`, when given; `read`: as copy_file's. Throws: as copy_file.
Begun begin_keep(const std::string& src, const std::string& dst, Mode mode,
                 FileSystem& fs = real_file_system(),
                 const std::optional<FileState>& expected = std::nullopt,
                 const ReadContent* read = nullptr);

/// A duplicate's action in two steps: "copy" copies, "move" moves, "delete" deletes `src` (and
/// ignores `rep_dst`). Copies now in "copy" and "move" and returns the rest (a move's removal of
/// the source, or the deletion), which a run may finish behind. The source must be in state `expected`, when given; `read`: as
/// copy_file's. Throws: as copy_file.
Begun begin_dup(const std::string& src, const std::string& rep_dst, Mode mode,
                FileSystem& fs = real_file_system(),
                const std::optional<FileState>& expected = std::nullopt,
                const ReadContent* read = nullptr);

}  // namespace dedup::engine
