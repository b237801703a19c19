// The file-system seam: every file effect of the tool goes through FileSystem. RealFileSystem is the
// only code that touches std::filesystem or opens files; tests use a fake that can inject faults.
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

/// An open file read from the start. Throws: FileError on a read failure.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `n` bytes; returns 0 only at the end of the file.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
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
  /// Flushes and closes; a failure here means the content is not complete.
  virtual void close() = 0;
};

/// A new file whose content appears at its destination only when complete. Throws: FileError.
/// Dropping it unpublished discards what was written, quietly (nothing is left behind).
class StagedFile : public OutputFile {
 public:
  /// Closes the file when still open and makes its complete content appear at the destination,
  /// failing (EEXIST) when anything stands there: nothing is ever replaced. A second call does
  /// nothing.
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
  /// Creates the folder with all missing parents; an existing folder is no error.
  virtual void create_folders(const std::string& path) = 0;
  virtual std::unique_ptr<InputFile> open_read(const std::string& path) = 0;
  /// Opens the file for reading only when it is a regular file (links followed), never waiting on
  /// a FIFO or device; none when something else stands there. This default asks kind(),
  /// open_read() and file_size() in turn (a size that cannot be read leaves the hint 0).
  virtual std::optional<OpenedRegularFile> open_regular(const std::string& path);
  /// Creates a new file; fails when anything already stands at the path.
  virtual std::unique_ptr<OutputFile> create_new(const std::string& path) = 0;
  /// Opens a file for writing, created or truncated when it exists (only the report does this).
  virtual std::unique_ptr<OutputFile> create_or_truncate(const std::string& path) = 0;
  /// Renames a file, failing when anything already stands at `to` (nothing is replaced).
  virtual void rename_no_replace(const std::string& from, const std::string& to) = 0;
  /// Removes a file (not a folder).
  virtual void remove_file(const std::string& path) = 0;
  /// The entries of a folder in the order the file system lists them.
  virtual std::vector<FolderEntry> list_folder(const std::string& path) = 0;

  /// Opens a file for writing whose content appears at `dst` only on publish(). This default
  /// writes to a fresh temporary file beside `dst` (".{name}.{pid}-{n}.part", made with
  /// create_new), moves it into place with rename_no_replace and removes it when unpublished.
  virtual std::unique_ptr<StagedFile> create_staged(const std::string& dst);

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
  void create_folders(const std::string& path) override;
  std::unique_ptr<InputFile> open_read(const std::string& path) override;
  /// On Linux one open and one fstat, which answer both the kind and the size.
  std::optional<OpenedRegularFile> open_regular(const std::string& path) override;
  std::unique_ptr<OutputFile> create_new(const std::string& path) override;
  std::unique_ptr<OutputFile> create_or_truncate(const std::string& path) override;
  void rename_no_replace(const std::string& from, const std::string& to) override;
  void remove_file(const std::string& path) override;
  std::vector<FolderEntry> list_folder(const std::string& path) override;
  /// On Linux an unnamed file in `dst`'s folder that is linked in on publish (no rename, no
  /// leftover after a crash); elsewhere, or where the file system cannot, the default.
  std::unique_ptr<StagedFile> create_staged(const std::string& dst) override;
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
