// Acting on files: folders made on demand, copies that appear under their real name only when
// complete, moves that never lose the source, and deletions.
#include "engine/act_on_files.h"

#include <exception>
#include <system_error>

#include "common/errors.h"
#include "common/path_forms.h"

namespace dedup::engine {

void ensure_dir(const std::string& p, FileSystem& fs) {
  if (p.empty() || fs.exists(p)) return;
  fs.create_folders(p);
}

void copy_file(const std::string& src, const std::string& dst, std::size_t chunk, FileSystem& fs) {
  ensure_dir(folder_of(dst), fs);
  // The source is opened first, so a source that cannot be read leaves the destination untouched.
  auto in = fs.open_read(src);
  // Nothing that stands at dst is ever replaced: publishing refuses to. Callers plan dst as a free
  // name just before, so no existence test is repeated here. Any failure drops the staged file,
  // which leaves nothing under dst's name nor beside it.
  auto out = fs.create_staged(dst);
  fs.copy_content(*in, *out, chunk == 0 ? default_chunk : chunk);
  out->publish();
}

void move_file(const std::string& src, const std::string& dst, FileSystem& fs) {
  // Always copy, then remove, even within one volume: the source goes only once its copy is in
  // place, and a failed move leaves no file of its own at dst.
  copy_file(src, dst, default_chunk, fs);
  remove_moved_source(src, dst, fs);
}

void remove_moved_source(const std::string& src, const std::string& dst, FileSystem& fs) {
  try {
    fs.remove_file(src);
  } catch (const FileError& e) {
    // A source that vanished meanwhile leaves the copy as the only one: keep it, the move is done.
    if (e.code() == std::errc::no_such_file_or_directory) return;
    fs.remove_file(dst);  // when this fails too, its failure is the one that propagates
    throw;
  } catch (const std::exception&) {
    fs.remove_file(dst);
    throw;
  }
}

void delete_file(const std::string& path, FileSystem& fs) {
  if (path.empty() || !fs.exists(path)) return;
  try {
    fs.remove_file(path);
  } catch (const FileError& e) {
    if (e.code() != std::errc::no_such_file_or_directory) throw;  // vanished meanwhile: no failure
  }
}

void do_keep(const std::string& src, const std::string& dst, const std::string& op_mode,
             FileSystem& fs) {
  if (ActionRest rest = begin_keep(src, dst, op_mode, fs)) rest();
}

void do_dup(const std::string& src, const std::string& rep_dst, const std::string& op_mode,
            FileSystem& fs) {
  if (ActionRest rest = begin_dup(src, rep_dst, op_mode, fs)) rest();
}

ActionRest begin_keep(const std::string& src, const std::string& dst, const std::string& op_mode,
                      FileSystem& fs) {
  copy_file(src, dst, default_chunk, fs);
  if (op_mode == "copy") return {};
  return [src, dst, &fs] { remove_moved_source(src, dst, fs); };
}

ActionRest begin_dup(const std::string& src, const std::string& rep_dst, const std::string& op_mode,
                     FileSystem& fs) {
  if (op_mode == "copy") {
    copy_file(src, rep_dst, default_chunk, fs);
    return {};
  }
  if (op_mode == "move") {
    copy_file(src, rep_dst, default_chunk, fs);
    return [src, rep_dst, &fs] { remove_moved_source(src, rep_dst, fs); };
  }
  return [src, &fs] { delete_file(src, fs); };
}

}  // namespace dedup::engine
