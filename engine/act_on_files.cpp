// Acting on files: folders made on demand, copies that appear under their real name only when
// complete, moves that never lose the source, and deletions.
#include "engine/act_on_files.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "common/errors.h"
#include "common/path_forms.h"

namespace dedup::engine {
namespace {

// Taken once: after a fork the child may reuse its parent's number, which only costs a retry with
// the next counter, since temporary files are created exclusively.
long process_id() {
#ifdef _WIN32
  static const long pid = static_cast<long>(_getpid());
#else
  static const long pid = static_cast<long>(getpid());
#endif
  return pid;
}

// Keeps a long name's temporary twin within the usual 255-byte limit of a name, cutting only at a
// UTF-8 character boundary.
std::string name_head(const std::string& name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return name;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// Creates a fresh temporary file beside `dst`: ".{name}.{pid}-{counter}.part". A name that is
// taken (a crashed run's leftover, another thread) just moves the counter on.
std::unique_ptr<OutputFile> create_temporary(const std::string& dst, FileSystem& fs,
                                             std::string& tmp_path) {
  static std::atomic<unsigned long long> counter{0};
  const std::string folder = folder_of(dst);
  const std::string head =
      "." + name_head(base_name(dst), 200) + "." + std::to_string(process_id()) + "-";
  for (int attempt = 0;; ++attempt) {
    tmp_path = join_path(folder, head + std::to_string(++counter) + ".part");
    try {
      return fs.create_new(tmp_path);
    } catch (const FileError& e) {
      if (e.code() != std::errc::file_exists || attempt >= 100) throw;
    }
  }
}

}  // namespace

void ensure_dir(const std::string& p, FileSystem& fs) {
  if (p.empty() || fs.exists(p)) return;
  fs.create_folders(p);
}

void copy_file(const std::string& src, const std::string& dst, std::size_t chunk, FileSystem& fs) {
  ensure_dir(folder_of(dst), fs);
  // The source is opened first, so a source that cannot be read leaves the destination untouched.
  auto in = fs.open_read(src);
  // Nothing that stands at dst is ever replaced: the final rename refuses to. Callers plan dst as a
  // free name just before, so no existence test is repeated here.
  std::string tmp;
  auto out = create_temporary(dst, fs, tmp);
  try {
    fs.copy_content(*in, *out, chunk == 0 ? default_chunk : chunk);
    out->close();
    out.reset();
    fs.rename_no_replace(tmp, dst);
  } catch (const std::exception&) {
    out.reset();
    try {
      fs.remove_file(tmp);
    } catch (const std::exception&) {
      // The copy's own failure is the one worth reporting; a leftover ".part" file hides nothing.
    }
    throw;
  }
}

void move_file(const std::string& src, const std::string& dst, FileSystem& fs) {
  // Always copy, then remove, even within one volume: the source goes only once its copy is in
  // place, and a failed move leaves no file of its own at dst.
  copy_file(src, dst, default_chunk, fs);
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
  if (op_mode == "copy") {
    copy_file(src, dst, default_chunk, fs);
  } else {
    move_file(src, dst, fs);
  }
}

void do_dup(const std::string& src, const std::string& rep_dst, const std::string& op_mode,
            FileSystem& fs) {
  if (op_mode == "copy") {
    copy_file(src, rep_dst, default_chunk, fs);
  } else if (op_mode == "move") {
    move_file(src, rep_dst, fs);
  } else {
    delete_file(src, fs);
  }
}

}  // namespace dedup::engine
