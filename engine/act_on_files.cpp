// Acting on files: folders made on demand, copies that appear under their real name only when
// complete, moves that never lose the source, and deletions of nothing but what was compared.
#include "engine/act_on_files.h"

#include <exception>
#include <memory>
#include <system_error>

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

/// What `make` returns for `dst`, its folder made when it is missing. Nothing that stands at dst
/// is ever replaced: creating and publishing refuse to. Callers plan dst as a free name just
/// before, so no existence test is repeated here.
template <typename Make>
auto in_folder_made_on_demand(const std::string& dst, FileSystem& fs, const Make& make) {
  try {
    return make();
  } catch (const FileError& e) {
    // A run has made the folder already, so only then is it looked for.
    if (e.code() != std::errc::no_such_file_or_directory) throw;
    ensure_dir(folder_of(dst), fs);
    return make();
  }
}

std::unique_ptr<StagedFile> create_staged_for(const std::string& dst, FileSystem& fs) {
  return in_folder_made_on_demand(dst, fs, [&] { return fs.create_staged(dst); });
}

/// Publishes a new file holding `bytes` at `dst`.
void publish_bytes(const std::string& dst, const std::string& bytes, FileSystem& fs) {
  if (bytes.empty()) {
    in_folder_made_on_demand(dst, fs, [&] { fs.create_empty(dst); });
    return;
  }
  const std::unique_ptr<StagedFile> out = create_staged_for(dst, fs);
  out->write(bytes.data(), bytes.size());
  out->publish();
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

FileState copy_file(const std::string& src, const std::string& dst, std::size_t chunk,
                    FileSystem& fs, const std::optional<FileState>& expected,
                    const ReadContent* read) {
  // Any write since the state was noted would have moved it on (its change time at least): a file
  // still in that state has the bytes read meanwhile. Otherwise the ordinary copy below finds out
  // what became of it, and says so as it always does.
  if (copies_from(read, expected) && still_in(src, *expected, fs)) {
    publish_bytes(dst, read->bytes, fs);
    return *expected;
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
  out->publish();
  return before;
}

std::optional<Relinked> move_file(const std::string& src, const std::string& dst, FileSystem& fs,
                                  const std::optional<FileState>& expected) {
  // Always copy, then remove, even within one volume: the source goes only once its copy is in
  // place, and a failed move leaves no file of its own at dst.
  const FileState copied = copy_file(src, dst, default_chunk, fs, expected);
  return remove_moved_source(src, dst, copied, fs);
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

void do_keep(const std::string& src, const std::string& dst, Mode mode, FileSystem& fs) {
  if (ActionRest rest = begin_keep(src, dst, mode, fs)) rest();
}

void do_dup(const std::string& src, const std::string& rep_dst, Mode mode, FileSystem& fs) {
  if (ActionRest rest = begin_dup(src, rep_dst, mode, fs)) rest();
}

ActionRest begin_keep(const std::string& src, const std::string& dst, Mode mode, FileSystem& fs,
                      const std::optional<FileState>& expected, const ReadContent* read) {
  const FileState copied = copy_file(src, dst, default_chunk, fs, expected, read);
  if (mode == Mode::copy) return {};
  return [src, dst, copied, &fs] { return remove_moved_source(src, dst, copied, fs); };
}

ActionRest begin_dup(const std::string& src, const std::string& rep_dst, Mode mode, FileSystem& fs,
                     const std::optional<FileState>& expected, const ReadContent* read) {
  if (mode == Mode::copy) {
    copy_file(src, rep_dst, default_chunk, fs, expected, read);
    return {};
  }
  if (mode == Mode::move) {
    const FileState copied = copy_file(src, rep_dst, default_chunk, fs, expected, read);
    return [src, rep_dst, copied, &fs] { return remove_moved_source(src, rep_dst, copied, fs); };
  }
  return [src, expected, &fs] { return delete_file(src, fs, expected); };
}

}  // namespace dedup::engine
