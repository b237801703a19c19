// Acting on files: folders made on demand, copies that appear under their real name only when
// complete and dated like their sources, moves that never lose the source, and deletions of
// nothing but what was compared.
#include "engine/act_on_files.h"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/path_forms.h"

namespace dedup::engine {

std::optional<Mode> parse_mode(std::string_view word) {
  if (word == "copy") return Mode::copy;
  if (word == "move") return Mode::move;
  if (word == "delete") return Mode::delete_duplicates;
  return std::nullopt;
}

std::string_view mode_word(Mode mode) {
  switch (mode) {
    case Mode::copy:
      return "copy";
    case Mode::move:
      return "move";
    case Mode::delete_duplicates:
      break;
  }
  return "delete";
}

void ensure_dir(const std::string& p, FileSystem& fs) {
  if (p.empty() || fs.exists(p)) return;
  fs.create_folders(p);
}

namespace {

/// A staged file for `dst` (one that stays empty when `empty`), its folder made when it is missing.
/// Nothing that stands at dst is ever replaced: publishing refuses to. Callers plan dst as a free
/// name just before, so no existence test is repeated here.
std::unique_ptr<StagedFile> create_staged_for(const std::string& dst, FileSystem& fs,
                                              bool empty = false) {
  const auto create = [&] { return empty ? fs.create_staged_empty(dst) : fs.create_staged(dst); };
  try {
    return create();
  } catch (const FileError& e) {
    // A run has made the folder already, so only then is it looked for.
    if (e.code() != std::errc::no_such_file_or_directory) throw;
    ensure_dir(folder_of(dst), fs);
    return create();
  }
}

/// Dates a staged copy like its source before it appears, so that no one sees it with the time of
/// the copy. A file system that keeps no such time (or refuses it) costs the copy nothing: the
/// refusal is returned for a warning.
std::optional<FileError> date_like(const FileState& source, StagedFile& out) {
  try {
    out.set_modified(source.modified_ns);
    return std::nullopt;
  } catch (const FileError& e) {
    return e;
  }
}

/// Publishes a new file holding `bytes` at `dst`, dated like `source`. An empty one is staged as
/// well: made at its name, it would show the time of its making until dated there, by a name
/// that may lead to another file by then.
Copied publish_bytes(const std::string& dst, const std::string& bytes, const FileState& source,
                     FileSystem& fs) {
  const std::unique_ptr<StagedFile> out = create_staged_for(dst, fs, bytes.empty());
  if (!bytes.empty()) out->write(bytes.data(), bytes.size());
  Copied copied{source, date_like(source, *out)};
  out->publish();
  return copied;
}

/// Whether `src` is in state `expected` now; false when its state cannot be read.
bool still_in(const std::string& src, const FileState& expected, FileSystem& fs) {
  try {
    return unchanged(expected, fs.state(src));
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace

bool copies_from(const ReadContent* read, const std::optional<FileState>& expected) {
  return read != nullptr && expected && read->bytes.size() == expected->size;
}

Copied copy_file(const std::string& src, const std::string& dst, std::size_t chunk, FileSystem& fs,
                 const std::optional<FileState>& expected, const ReadContent* read) {
  // Any write since the state was noted would have moved it on (its change time at least): a file
  // still in that state has the bytes read meanwhile. Otherwise the ordinary copy below finds out
  // what became of it, and says so as it always does.
  if (copies_from(read, expected) && still_in(src, *expected, fs)) {
    return publish_bytes(dst, read->bytes, *expected, fs);
  }
  // The source is opened first, so a source that cannot be read leaves the destination untouched.
  // A source whose state was noted is not looked at on opening: the state after the copy must be
  // the noted one, which also tells whether the file changed or was replaced in between. The copy
  // then reads no more than the noted size, whatever stands there now: a file that grew has another
  // size after the copy, so no read past the end is needed to find that out.
  auto in = expected ? fs.open_read_noted(src, expected->size) : fs.open_read(src);
  in->keep_writers_out();
  // A change since the opening, before or after the other programs' writers were held off, shows
  // in the state after the copy.
  const FileState before = expected ? *expected : in->state_at_open();
  // Any failure drops the staged file, which leaves nothing under dst's name nor beside it.
  const std::unique_ptr<StagedFile> out = create_staged_for(dst, fs);
  fs.copy_content(*in, *out, chunk == 0 ? default_chunk : chunk);
  // A source written to while it was read gives a copy that is neither version: dropped.
  if (!unchanged(before, in->state())) {
    throw FileError("copy", src, make_error_code(FileFault::changed));
  }
  // The time of the bytes copied: the state that was just found unchanged.
  Copied copied{before, date_like(before, *out)};
  out->publish();
  return copied;
}

std::optional<Relinked> remove_moved_source(const std::string& src, const std::string& dst,
                                            const FileState& copied, FileSystem& fs) {
  try {
    if (auto after = fs.remove_unchanged(src, copied)) return Relinked{copied, *after};
    return std::nullopt;
  } catch (const FileError& e) {
    // A source that vanished meanwhile leaves the copy as the only one: keep it, the move is done.
    if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    fs.remove_file(dst);  // when this fails too, its failure is the one that propagates
    throw;
  } catch (const std::exception&) {
    fs.remove_file(dst);
    throw;
  }
}

std::optional<Relinked> delete_file(const std::string& path, FileSystem& fs,
                                    const std::optional<FileState>& expected) {
  if (path.empty()) return std::nullopt;
  FileState was;
  if (expected) {
    was = *expected;
  } else {
    try {
      was = fs.state(path);
    } catch (const FileError&) {
      // Nothing, a dangling link or no regular file: the removal below tells which, with a state
      // that no file is in.
    }
  }
  try {
    if (auto after = fs.remove_unchanged(path, was)) return Relinked{was, *after};
  } catch (const FileError& e) {
    if (e.code() != std::errc::no_such_file_or_directory) throw;  // gone already: no failure
  }
  return std::nullopt;
}

Begun begin_keep(const std::string& src, const std::string& dst, Mode mode, FileSystem& fs,
                 const std::optional<FileState>& expected, const ReadContent* read) {
  Copied copied = copy_file(src, dst, default_chunk, fs, expected, read);
  if (mode == Mode::copy) return {{}, std::move(copied.time_not_kept)};
  return {[src, dst, state = copied.source, &fs] {
            return remove_moved_source(src, dst, state, fs);
          },
          std::move(copied.time_not_kept)};
}

Begun begin_dup(const std::string& src, const std::string& rep_dst, Mode mode, FileSystem& fs,
                const std::optional<FileState>& expected, const ReadContent* read) {
  if (mode == Mode::delete_duplicates) {
    return {[src, expected, &fs] { return delete_file(src, fs, expected); }, std::nullopt};
  }
  Copied copied = copy_file(src, rep_dst, default_chunk, fs, expected, read);
  if (mode == Mode::copy) return {{}, std::move(copied.time_not_kept)};
  return {[src, rep_dst, state = copied.source, &fs] {
            return remove_moved_source(src, rep_dst, state, fs);
          },
          std::move(copied.time_not_kept)};
}

}  // namespace dedup::engine
