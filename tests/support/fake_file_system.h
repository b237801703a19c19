// FakeFileSystem: an in-memory disk for tests that records what was read, written and removed and
// fails on demand (a full disk, an unreadable file, a removal that is refused).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_system.h"

namespace dedup::testing {

/// A text holding the engine's paths for POSIX-style paths of a fake disk (a result, a log line),
/// read back as the test wrote them. On Windows the engine makes "/out/a.txt" absolute on the
/// current drive ("Z:\\out\\a.txt") and joins names with "\\" ("/r\\a.txt"): the drive goes and
/// every "\\" becomes "/". Elsewhere the text itself. Only for texts without Windows-style paths.
std::string as_written(std::string text);
std::vector<std::string> as_written(std::vector<std::string> texts);

/// The operations a test can make fail.
enum class FsOp { open, read, write, create, remove, rename, list, size, mkdir, look, set_time };

/// Paths are taken as given: POSIX style ("/a/b") or Windows style ("D:\a\b", compared without
/// regard to letter case). Folders are explicit entries; roots always exist. Listing order is the
/// order of creation. Thread: one at a time.
///
/// It keeps FileSystem's portable staged files, block copy and noted opening, which are what the
/// real disk runs on Windows (and on Linux where the disk has no unnamed files or the kernel cannot
/// copy): so a fault injected into their steps (a create, a write, a rename into place) is one the
/// program can meet. While staged, a file shows in its folder under a hidden ".part" name, as
/// there; Linux's own staged files have no name at all. tests/common/file_system_contract_test.cpp
/// holds the fake and the real disks to the same promises.
class FakeFileSystem : public FileSystem {
 public:
  /// Adds a file (and any missing parent folders), replacing one that stands there.
  void add_file(const std::string& path, std::string bytes);
  /// Adds a folder with its missing parents.
  void add_folder(const std::string& path);
  /// Adds something that is neither a file nor a folder (a pipe or a device), which no open takes.
  void add_special(const std::string& path);
  /// Writes new bytes into the file at `path` in place, as an editor saving it does: the same
  /// file, a new state, seen by handles already open.
  void rewrite(const std::string& path, std::string bytes);
  /// The bytes of the file at `path`. Throws: std::out_of_range when no file stands there.
  std::string content(const std::string& path) const;
  /// Every file path, in order of creation.
  std::vector<std::string> files() const;

  /// Makes `op` fail on `path` and on everything below it (a folder rule covers its tree):
  /// open (EACCES when opening to read), read (EIO once `after_bytes` were read), write (ENOSPC
  /// once `after_bytes` were written to one file: a full disk), create (EACCES), remove (EACCES),
  /// rename (EACCES, matched on either end), list (EACCES), size (EIO), mkdir (EACCES), look
  /// (what a folder that can be listed but not entered shows of its entries: kind() answers
  /// none, and reading a state or size or opening fails with EACCES), set_time (EPERM when a new
  /// file's modification time is set, as a disk that keeps no times does).
  void fail(FsOp op, const std::string& path, std::uint64_t after_bytes = 0);
  /// Forgets every failure set with fail().
  void clear_failures();

  /// What happened: paths opened for reading, files created for writing, files removed, and
  /// renames (from, to).
  const std::vector<std::string>& reads() const { return reads_; }
  const std::vector<std::string>& writes() const { return writes_; }
  const std::vector<std::string>& removes() const { return removes_; }
  const std::vector<std::pair<std::string, std::string>>& renames() const { return renames_; }

  FileKind kind(const std::string& path) override;
  std::uint64_t file_size(const std::string& path) override;
  FileState state(const std::string& path) override;
  void create_folders(const std::string& path) override;
  std::unique_ptr<InputFile> open_read(const std::string& path) override;
  std::unique_ptr<OutputFile> create_new(const std::string& path) override;
  std::unique_ptr<OutputFile> create_or_truncate(const std::string& path) override;
  void rename_no_replace(const std::string& from, const std::string& to) override;
  void remove_file(const std::string& path) override;
  /// Compares the file's state and removes it, all in one step: the fake has no other program
  /// that could come in between, and no hard links, so it never returns a state.
  std::optional<FileState> remove_unchanged(const std::string& path,
                                            const FileState& expected) override;
  std::vector<FolderEntry> list_folder(const std::string& path) override;

 private:
  /// A file's content and state, shared with the handles open on it.
  struct Inode {
    std::string bytes;
    std::uint64_t number = 0;
    std::int64_t version = 0;   ///< its change time: every change moves it on
    std::int64_t modified = 0;  ///< its modification time: each write sets it to the change time
    void changed(std::int64_t now) { modified = version = now; }
  };
  struct Node {
    std::string path;  // as first given
    bool folder = false;
    std::shared_ptr<Inode> inode;  // none for a folder or a special node
    std::uint64_t order = 0;
  };
  struct Failure {
    FsOp op;
    std::string key;
    std::uint64_t after_bytes;
  };

  class FakeInput;
  class FakeOutput;
  static FileState state_of(const Inode& inode);
  const Failure* failure_for(FsOp op, const std::string& path) const;
  void check(FsOp op, const std::string& path, int err) const;
  const Node* find(const std::string& path) const;
  void require_parent_folder(const std::string& path, const char* op) const;
  [[noreturn]] void raise_missing(const char* op, const std::string& path) const;
  std::unique_ptr<OutputFile> open_write(const std::string& path, bool truncate, const char* op);
  std::string parent_of(const std::string& path) const;
  std::shared_ptr<Inode> new_inode(std::string bytes);

  std::map<std::string, Node> nodes_;  // keyed by the path's identity form
  std::vector<Failure> failures_;
  std::uint64_t next_order_ = 0;
  std::uint64_t next_inode_ = 1;
  std::int64_t clock_ = 1;  // every change of a file moves it on
  std::vector<std::string> reads_, writes_, removes_;
  std::vector<std::pair<std::string, std::string>> renames_;
};

}  // namespace dedup::testing
