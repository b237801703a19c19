// The file-system seam: every file effect of the engine goes through FileSystem. RealFileSystem is
// the only code that touches std::filesystem; tests use a fake that can inject faults. (The document
// extractors hand a checked path to their libraries, which open it themselves.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dedup {

enum class FileKind { none, file, folder, other };

struct FolderEntry {
  std::string name;    ///< the entry's name within the folder (UTF-8)
  FileKind kind;       ///< what the entry is, links followed
  bool is_link;        ///< the entry itself is a symbolic link
};

/// What identifies a regular file and the state of its content: device and inode (volume serial
/// and file id on Windows), size, and the times of the last change of its content and of the file
/// itself. The same state before and after means nobody wrote to it, truncated it or replaced it
/// in between; an editor that puts the old modification time back still moves the change time.
struct FileState {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t links = 1;  ///< names that lead to the file (hard links); not part of its state
};

/// True when `now` is the same file as `before`, in the same state.
inline bool unchanged(const FileState& before, const FileState& now) {
  return before.device == now.device && before.inode == now.inode && before.size == now.size &&
         before.modified_ns == now.modified_ns && before.changed_ns == now.changed_ns;
}

/// True when the two name the same file, whatever its state.
inline bool same_file(const FileState& a, const FileState& b) {
  return a.device == b.device && a.inode == b.inode;
}

/// An open file read from the start. Throws: FileError on a read failure.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `n` bytes; returns 0 only at the end of the file.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  /// The open file's identity and state now (whatever name it has meanwhile). Throws: FileError.
  virtual FileState state() = 0;
  /// Its state when it was opened, where the opening read it anyway; else its state now. A change
  /// made since shows in any later state(). Throws: FileError.
  virtual FileState state_at_open() { return state(); }
  /// Before a copy: waits a moment while another program has the file open for writing (a save
  /// in place can rest half written, its state still for a while), then keeps other programs from
  /// opening it for writing until this file is closed. Throws: FileError (FileFault::in_use) when
  /// the writer stays. Does nothing where the platform cannot tell.
  virtual void keep_writers_out() {}
  /// Asks the system to start reading the first `bytes` bytes, so that a later read() finds them
  /// read or on their way. Only a hint; does nothing where the platform has none.
  virtual void will_read(std::uint64_t /*bytes*/) noexcept {}
};

/// A regular file opened for reading and its size when it was opened (a hint: reading decides).
struct OpenedRegularFile {
  std::unique_ptr<InputFile> in;
  std::uint64_t size_hint = 0;
};

/// A file's whole content mapped into memory read-only; the bytes stay valid while it lives.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  virtual std::string_view bytes() const = 0;
};

/// A new file open for writing. Throws: FileError on a write or close failure.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(const char* data, std::size_t n) = 0;
  /// Sets the time of the last change of the content, in FileState's terms, to the nanosecond
  /// (to 100 ns on Windows); the access time stays as the system keeps it, and Windows' creation
  /// time stays the file's own. A write after it moves the time on again, so it comes last.
  /// Throws: FileError where the file system refuses it.
  virtual void set_modified(std::int64_t modified_ns) = 0;
  /// Flushes and closes; a failure here means the content is not complete.
  virtual void close() = 0;
};

/// A new file whose content appears at its destination only when complete. Throws: FileError.
/// Dropping it unpublished discards what was written, quietly (nothing is left behind).
class StagedFile : public OutputFile {
 public:
  /// Closes the file when still open and makes its complete content appear at the destination,
  /// failing (EEXIST) when anything stands there: nothing is ever replaced. A second call does
  /// nothing. A time set before (set_modified) is the published file's from its first moment.
  virtual void publish() = 0;
};

/// The narrow set of file operations the tool needs. Paths are UTF-8 text.
/// Every operation but kind() throws FileError naming the path and the system's description.
/// Thread: an instance may be used from one thread at a time, RealFileSystem from any.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// What stands at the path, links followed; FileKind::none when nothing does. Never throws.
  virtual FileKind kind(const std::string& path) = 0;
  bool exists(const std::string& path) { return kind(path) != FileKind::none; }

  virtual std::uint64_t file_size(const std::string& path) = 0;
  /// The identity and state of the regular file at the path, links followed. Throws: FileError,
  /// with FileFault::not_regular when something else stands there.
  virtual FileState state(const std::string& path) = 0;
  /// Creates the folder with all missing parents; an existing folder is no error.
  virtual void create_folders(const std::string& path) = 0;
  /// Opens a regular file (links followed) for reading. Anything else is refused with
  /// FileFault::not_regular, without ever waiting on a pipe or device.
  virtual std::unique_ptr<InputFile> open_read(const std::string& path) = 0;
  /// Opens the file for reading only when it is a regular file (links followed), never waiting on
  /// a FIFO or device; none when something else stands there. This default asks kind(),
  /// open_read() and file_size() in turn (a size that cannot be read leaves the hint 0).
  virtual std::optional<OpenedRegularFile> open_regular(const std::string& path);
  /// Opens the path for reading without first looking at what stands there, for a reader that
  /// compares the file's state after reading with the state its regular file was noted in: a
  /// file replaced meanwhile, by anything, shows there as another identity. Reads end after
  /// `at_most` bytes, so that a device put in the file's place cannot be read without end; never
  /// waits on a pipe or device. Saves the look that open_read takes first; this default takes it,
  /// and bounds the reads of what open_read opened.
  /// Throws: FileError as open_read does, or as reading what stands there does.
  virtual std::unique_ptr<InputFile> open_read_noted(const std::string& path,
                                                     std::uint64_t at_most);
  /// Creates a new file; fails when anything already stands at the path.
  virtual std::unique_ptr<OutputFile> create_new(const std::string& path) = 0;
  /// Opens a file for writing, created or truncated when it exists (only the report does this).
  virtual std::unique_ptr<OutputFile> create_or_truncate(const std::string& path) = 0;
  /// Renames a file, failing when anything already stands at `to` (nothing is replaced).
  virtual void rename_no_replace(const std::string& from, const std::string& to) = 0;
  /// Removes a file (not a folder).
  virtual void remove_file(const std::string& path) = 0;
  /// Removes the name `path` only when what it leads to is still the regular file `expected`
  /// describes, in that state, so that nothing written since is lost: a symbolic link is removed
  /// itself (never its target) when its target is unchanged. Returns the file's state after the
  /// removal when other names still lead to it (hard links), else none.
  /// Throws: FileError: ENOENT when nothing stands there, FileFault::dangling_link,
  /// FileFault::not_regular, FileFault::changed, FileFault::in_use (held open elsewhere), or the
  /// system's own failure (ENOTDIR where a file stands in place of one of its folders).
  virtual std::optional<FileState> remove_unchanged(const std::string& path,
                                                    const FileState& expected) = 0;
  /// The entries of a folder in the order the file system lists them.
  virtual std::vector<FolderEntry> list_folder(const std::string& path) = 0;

  /// Opens a file for writing whose content appears at `dst` only on publish(). This default
  /// writes to a fresh temporary file beside `dst` (".{name}.{pid}-{n}.part", made with
  /// create_new), moves it into place with rename_no_replace and removes it when unpublished.
  virtual std::unique_ptr<StagedFile> create_staged(const std::string& dst);
  /// A staged file that stays empty (it takes no writes), for an empty copy. This default is
  /// create_staged().
  virtual std::unique_ptr<StagedFile> create_staged_empty(const std::string& dst);

  /// Copies the rest of `in` into `out` in blocks of `chunk` bytes. RealFileSystem may let the
  /// kernel copy instead; the bytes written are the same.
  virtual void copy_content(InputFile& in, OutputFile& out, std::size_t chunk);

  /// Maps a file's content for a library that reads a whole document from memory, where it could
  /// not open the path itself (on Windows, libraries open names through the ANSI code page);
  /// nullptr when this file system maps nothing, and the library is then given the path.
  /// This default maps nothing. Throws: FileError.
  virtual std::unique_ptr<MappedFile> map_read(const std::string& path);

  /// Asks the system to start reading the first `limit` bytes of a regular file into its cache,
  /// without waiting for them, and returns how many it asked for; 0 for anything but a regular file
  /// and on any failure. Only a hint, which changes no result. This default does nothing.
  virtual std::uint64_t prefetch(const std::string& path, std::uint64_t limit) noexcept;
};

/// The real disk.
class RealFileSystem : public FileSystem {
 public:
  FileKind kind(const std::string& path) override;
  std::uint64_t file_size(const std::string& path) override;
  FileState state(const std::string& path) override;
  void create_folders(const std::string& path) override;
  std::unique_ptr<InputFile> open_read(const std::string& path) override;
  std::unique_ptr<InputFile> open_read_noted(const std::string& path,
                                             std::uint64_t at_most) override;
  /// On Linux one open and one fstat, which answer both the kind and the size.
  std::optional<OpenedRegularFile> open_regular(const std::string& path) override;
  std::unique_ptr<OutputFile> create_new(const std::string& path) override;
  std::unique_ptr<OutputFile> create_or_truncate(const std::string& path) override;
  void rename_no_replace(const std::string& from, const std::string& to) override;
  void remove_file(const std::string& path) override;
  /// On Linux the file is set aside under a private name and removed only when it is the file
  /// expected, while a lease keeps other programs from opening it; on Windows it is opened
  /// without write sharing and removed through that handle.
  std::optional<FileState> remove_unchanged(const std::string& path,
                                            const FileState& expected) override;
  std::vector<FolderEntry> list_folder(const std::string& path) override;
  /// On Linux an unnamed file in `dst`'s folder that is linked in on publish (no rename, no
  /// leftover after a crash); elsewhere, or where the file system cannot, the default.
  std::unique_ptr<StagedFile> create_staged(const std::string& dst) override;
  /// On Linux made under a private name beside `dst` without being opened, dated by that name
  /// and renamed into place; elsewhere the default.
  std::unique_ptr<StagedFile> create_staged_empty(const std::string& dst) override;
  void copy_content(InputFile& in, OutputFile& out, std::size_t chunk) override;
  /// On Linux the kernel's read-ahead over the file's first `limit` bytes; elsewhere the default.
  std::uint64_t prefetch(const std::string& path, std::uint64_t limit) noexcept override;
  /// On Windows a view of the file; on Linux nothing (a file shortened under a mapping would end
  /// the program with SIGBUS, where Windows refuses to shorten a mapped file).
  std::unique_ptr<MappedFile> map_read(const std::string& path) override;
};

/// The process-wide real file system.
FileSystem& real_file_system();

}  // namespace dedup
