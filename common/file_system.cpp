// RealFileSystem: the tool's only door to the disk (POSIX calls on Linux, wide-character Win32
// calls on Windows), plus FileSystem's portable block copy.
#include "common/file_system.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/path_forms.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace dedup {

void FileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  std::vector<char> buffer(std::max<std::size_t>(chunk, 1));
  for (;;) {
    const std::size_t got = in.read(buffer.data(), buffer.size());
    if (got == 0) return;
    out.write(buffer.data(), got);
  }
}

std::optional<OpenedRegularFile> FileSystem::open_regular(const std::string& path) {
  const FileKind k = kind(path);
  if (k == FileKind::folder || k == FileKind::other) return std::nullopt;
  OpenedRegularFile opened{open_read(path)};  // nothing standing there fails here
  try {
    opened.size_hint = file_size(path);
  } catch (const std::exception&) {
    // Only a hint.
  }
  return opened;
}

std::uint64_t FileSystem::prefetch(const std::string&, std::uint64_t) noexcept { return 0; }

FileSystem& real_file_system() {
  static RealFileSystem fs;
  return fs;
}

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

// A staged file kept under a temporary name beside its destination until it is renamed into place.
class TemporaryNameFile : public StagedFile {
 public:
  TemporaryNameFile(FileSystem& fs, std::string dst) : fs_(fs), dst_(std::move(dst)) {
    // A name that is taken (a crashed run's leftover, another thread) just moves the counter on.
    static std::atomic<unsigned long long> counter{0};
    const std::string head =
        "." + name_head(base_name(dst_), 200) + "." + std::to_string(process_id()) + "-";
    const std::string folder = folder_of(dst_);
    for (int attempt = 0;; ++attempt) {
      tmp_ = join_path(folder, head + std::to_string(++counter) + ".part");
      try {
        out_ = fs_.create_new(tmp_);
        return;
      } catch (const FileError& e) {
        if (e.code() != std::errc::file_exists || attempt >= 100) throw;
      }
    }
  }
  TemporaryNameFile(const TemporaryNameFile&) = delete;
  TemporaryNameFile& operator=(const TemporaryNameFile&) = delete;
  ~TemporaryNameFile() override {
    if (published_) return;
    out_.reset();
    try {
      fs_.remove_file(tmp_);
    } catch (const std::exception&) {
      // The failure that dropped this file is the one worth reporting; a leftover ".part" file
      // hides nothing.
    }
  }

  void write(const char* data, std::size_t n) override {
    if (!out_) throw FileError("write", tmp_, std::make_error_code(std::errc::bad_file_descriptor));
    out_->write(data, n);
  }
  void close() override {
    if (out_) out_->close();
  }
  void publish() override {
    if (published_) return;
    if (out_) {
      out_->close();
      out_.reset();
    }
    fs_.rename_no_replace(tmp_, dst_);
    published_ = true;
  }
  /// The open temporary file, or nullptr once it is closed for publishing.
  OutputFile* temporary() const { return out_.get(); }

 private:
  FileSystem& fs_;
  std::string dst_;
  std::string tmp_;
  std::unique_ptr<OutputFile> out_;
  bool published_ = false;
};

}  // namespace

std::unique_ptr<StagedFile> FileSystem::create_staged(const std::string& dst) {
  return std::make_unique<TemporaryNameFile>(*this, dst);
}

namespace {

// The one conversion from our UTF-8 text to the library's path type, and back; going through
// u8string keeps any narrow code page out of it.
std::filesystem::path fs_path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

#ifdef _WIN32

namespace {

std::string from_fs_path(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::error_code last_error() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::wstring wide(const std::string& path) { return fs_path(path).wstring(); }

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool reset() {
    bool ok = true;
    if (valid()) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

class WinInputFile : public InputFile {
 public:
  WinInputFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  std::size_t read(char* buffer, std::size_t n) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(h_.get(), buffer, want, &got, nullptr))
      throw FileError("read", path_, last_error());
    return got;
  }

 private:
  Handle h_;
  std::string path_;
};

class WinOutputFile : public OutputFile {
 public:
  WinOutputFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  void write(const char* data, std::size_t n) override {
    while (n > 0) {
      DWORD done = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
      if (!WriteFile(h_.get(), data, want, &done, nullptr))
        throw FileError("write", path_, last_error());
      data += done;
      n -= done;
    }
  }
  void close() override {
    if (!h_.valid()) return;
    if (!h_.reset()) throw FileError("close", path_, last_error());
  }

 private:
  Handle h_;
  std::string path_;
};

std::unique_ptr<OutputFile> open_write(const std::string& path, DWORD disposition, const char* op) {
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FileError(op, path, last_error());
  return std::make_unique<WinOutputFile>(h, path);
}

FileKind kind_of_attributes(DWORD attrs) {
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::file;
}

}  // namespace

FileKind RealFileSystem::kind(const std::string& path) {
  if (path.empty()) return FileKind::none;
  const std::wstring w = wide(path);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return FileKind::none;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return kind_of_attributes(attrs);
  // A link: opening it follows it, so a dangling link reads as nothing.
  Handle h(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return FileKind::none;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return FileKind::other;
  return kind_of_attributes(info.dwFileAttributes);
}

std::uint64_t RealFileSystem::file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
    throw FileError("get size", path, last_error());
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void RealFileSystem::create_folders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(fs_path(path), ec);
  if (ec) throw FileError("create folder", path, ec);
}

std::unique_ptr<InputFile> RealFileSystem::open_read(const std::string& path) {
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FileError("open for reading", path, last_error());
  return std::make_unique<WinInputFile>(h, path);
}

std::unique_ptr<OutputFile> RealFileSystem::create_new(const std::string& path) {
  return open_write(path, CREATE_NEW, "create");
}

std::unique_ptr<OutputFile> RealFileSystem::create_or_truncate(const std::string& path) {
  return open_write(path, CREATE_ALWAYS, "open for writing");
}

void RealFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the call fails when anything stands at `to`.
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0)) {
    const std::error_code ec = last_error();
    throw FileError("rename", ec.value() == ERROR_FILE_NOT_FOUND ? from : to, ec);
  }
}

void RealFileSystem::remove_file(const std::string& path) {
  if (!DeleteFileW(wide(path).c_str())) throw FileError("remove", path, last_error());
}

std::vector<FolderEntry> RealFileSystem::list_folder(const std::string& path) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(fs_path(path), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    std::error_code link_ec;
    const bool is_link = entry.is_symlink(link_ec);
    std::string name = from_fs_path(entry.path().filename());
    out.push_back(FolderEntry{name, kind(from_fs_path(entry.path())), is_link});
  }
  if (ec) throw FileError("list folder", path, ec);
  return out;
}

std::unique_ptr<StagedFile> RealFileSystem::create_staged(const std::string& dst) {
  return FileSystem::create_staged(dst);
}

void RealFileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  FileSystem::copy_content(in, out, chunk);
}

std::optional<OpenedRegularFile> RealFileSystem::open_regular(const std::string& path) {
  return FileSystem::open_regular(path);
}

std::uint64_t RealFileSystem::prefetch(const std::string& path, std::uint64_t limit) noexcept {
  return FileSystem::prefetch(path, limit);
}

#else  // POSIX

namespace {

std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

[[noreturn]] void throw_errno(const char* op, const std::string& path, int e = errno) {
  throw FileError(op, path, errno_code(e));
}

class FdInputFile : public InputFile {
 public:
  FdInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FdInputFile(const FdInputFile&) = delete;
  FdInputFile& operator=(const FdInputFile&) = delete;
  ~FdInputFile() override { ::close(fd_); }

  std::size_t read(char* buffer, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw_errno("read", path_);
    }
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

class FdOutputFile : public OutputFile {
 public:
  FdOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FdOutputFile(const FdOutputFile&) = delete;
  FdOutputFile& operator=(const FdOutputFile&) = delete;
  ~FdOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void write(const char* data, std::size_t n) override {
    if (fd_ < 0) throw_errno("write", path_, EBADF);
    while (n > 0) {
      const ssize_t done = ::write(fd_, data, n);
      if (done < 0) {
        if (errno == EINTR) continue;
        throw_errno("write", path_);
      }
      data += done;
      n -= static_cast<std::size_t>(done);
    }
  }

  void close() override {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    if (::close(fd) != 0) throw_errno("close", path_);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

std::unique_ptr<OutputFile> open_write(const std::string& path, int flags, const char* op) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_errno(op, path);
  return std::make_unique<FdOutputFile>(fd, path);
}

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::file;
  if (S_ISDIR(mode)) return FileKind::folder;
  return FileKind::other;
}

struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};

#ifdef O_TMPFILE
// A staged file with no name until it is published: the kernel drops its content when the last
// descriptor closes, so no failure or crash leaves anything behind, and publishing is a single
// link that refuses to replace.
class UnnamedStagedFile : public StagedFile {
 public:
  UnnamedStagedFile(int fd, std::string dst) : file_(fd, std::move(dst)) {}

  void write(const char* data, std::size_t n) override {
    if (flushed_) throw_errno("write", file_.path(), EBADF);
    file_.write(data, n);
  }
  void close() override {
    if (flushed_ || published_) return;
    // Closing a duplicate runs the file system's flush, where a network or FUSE disk reports its
    // late write failures, while the descriptor stays open for the link.
    const int dup_fd = ::fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) throw_errno("close", file_.path());
    if (::close(dup_fd) != 0) throw_errno("close", file_.path());
    flushed_ = true;
  }
  void publish() override {
    if (published_) return;
    close();
    const std::string& dst = file_.path();
    link_to(dst);
    published_ = true;
    try {
      file_.close();
    } catch (const FileError&) {
      ::unlink(dst.c_str());  // a close that fails withdraws the copy, as if it never landed
      throw;
    }
  }
  /// The descriptor's file while it takes writes, else nullptr.
  FdOutputFile* open_file() { return flushed_ ? nullptr : &file_; }

 private:
  // Links the descriptor's file in at `dst`. Linking a descriptor directly spares a walk through
  // /proc, but older kernels allow it only to privileged callers and refuse it as ENOENT; once
  // refused, every later file goes through /proc at once.
  void link_to(const std::string& dst) {
    static std::atomic<bool> direct_refused{false};
    if (!direct_refused.load(std::memory_order_relaxed)) {
      int r;
      do {
        r = ::linkat(file_.fd(), "", AT_FDCWD, dst.c_str(), AT_EMPTY_PATH);
      } while (r != 0 && errno == EINTR);
      if (r == 0) return;
      if (errno != ENOENT && errno != EPERM) throw_errno("rename", dst);
    }
    const std::string fd_link = "/proc/self/fd/" + std::to_string(file_.fd());
    while (::linkat(AT_FDCWD, fd_link.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EINTR) throw_errno("rename", dst);
    }
    // Only a link that works through /proc shows that the direct one was refused, not the folder.
    direct_refused.store(true, std::memory_order_relaxed);
  }

  FdOutputFile file_;  // named by the destination, so every failure names it
  bool flushed_ = false;
  bool published_ = false;
};
#endif

// The descriptor-backed file behind an output, for the kernel copy; nullptr when there is none.
FdOutputFile* fd_output(OutputFile& out) {
  if (auto* file = dynamic_cast<FdOutputFile*>(&out)) return file;
#ifdef O_TMPFILE
  if (auto* unnamed = dynamic_cast<UnnamedStagedFile*>(&out)) return unnamed->open_file();
#endif
  if (auto* named = dynamic_cast<TemporaryNameFile*>(&out)) {
    return named->temporary() ? dynamic_cast<FdOutputFile*>(named->temporary()) : nullptr;
  }
  return nullptr;
}

}  // namespace

FileKind RealFileSystem::kind(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileKind::none;
  return kind_of_mode(st.st_mode);
}

std::uint64_t RealFileSystem::file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw_errno("get size", path);
  return static_cast<std::uint64_t>(st.st_size);
}

void RealFileSystem::create_folders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(fs_path(path), ec);
  if (ec) throw FileError("create folder", path, ec);
}

std::unique_ptr<InputFile> RealFileSystem::open_read(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_errno("open for reading", path);
  auto file = std::make_unique<FdInputFile>(fd, path);
  // A folder opens for reading on Linux; refuse it here rather than at the first read.
  struct stat st;
  if (::fstat(fd, &st) != 0) throw_errno("open for reading", path);
  if (S_ISDIR(st.st_mode)) throw_errno("open for reading", path, EISDIR);
  return file;
}

std::optional<OpenedRegularFile> RealFileSystem::open_regular(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from waiting for a writer; reads of a regular file ignore it.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_errno("open for reading", path);
  auto file = std::make_unique<FdInputFile>(fd, path);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw_errno("open for reading", path);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return OpenedRegularFile{std::move(file), static_cast<std::uint64_t>(st.st_size)};
}

std::unique_ptr<OutputFile> RealFileSystem::create_new(const std::string& path) {
  return open_write(path, O_EXCL, "create");
}

std::unique_ptr<OutputFile> RealFileSystem::create_or_truncate(const std::string& path) {
  return open_write(path, O_TRUNC, "open for writing");
}

void RealFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  struct stat st;
  const auto culprit = [&]() -> const std::string& {
    return ::lstat(from.c_str(), &st) != 0 ? from : to;
  };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int e = errno;
  if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) throw_errno("rename", culprit(), e);
  // The file system cannot rename without replacing: a hard link fails on an existing target,
  // then the old name goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) {
      e = errno;
      ::unlink(to.c_str());
      throw_errno("rename", from, e);
    }
    return;
  }
  e = errno;
  if (e != EPERM && e != EOPNOTSUPP && e != ENOSYS) throw_errno("rename", culprit(), e);
  // No hard links either (e.g. FAT): check, then rename. Only a racing writer can slip between.
  if (::lstat(to.c_str(), &st) == 0) throw_errno("rename", to, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("rename", culprit());
}

void RealFileSystem::remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw_errno("remove", path);
}

std::vector<FolderEntry> RealFileSystem::list_folder(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) throw_errno("list folder", path);
  const int dfd = ::dirfd(dir.get());
  std::vector<FolderEntry> out;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(dir.get());
    if (ent == nullptr) {
      if (errno != 0) throw_errno("list folder", path);
      break;
    }
    const std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry{name, FileKind::none, false};
    // Most file systems name an entry's type in the listing itself; asking again per entry would
    // double the cost of a walk over many small files.
    if (ent->d_type == DT_REG || ent->d_type == DT_DIR) {
      entry.kind = ent->d_type == DT_REG ? FileKind::file : FileKind::folder;
      out.push_back(std::move(entry));
      continue;
    }
    struct stat st;
    if (::fstatat(dfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    entry.is_link = S_ISLNK(st.st_mode);
    if (!entry.is_link) {
      entry.kind = kind_of_mode(st.st_mode);
    } else if (::fstatat(dfd, ent->d_name, &st, 0) == 0) {
      entry.kind = kind_of_mode(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::unique_ptr<StagedFile> RealFileSystem::create_staged(const std::string& dst) {
#ifdef O_TMPFILE
  // Publishing may have to link the file in through its /proc entry: without /proc, no unnamed
  // file.
  static const bool proc_fd = ::access("/proc/self/fd", X_OK) == 0;
  if (proc_fd) {
    const std::string folder = folder_of(dst);
    int fd;
    do {
      fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return std::make_unique<UnnamedStagedFile>(fd, dst);
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR or EINVAL: the kernel does not know
    // the flag. Any other failure is the folder's and the default would meet it too.
    const int e = errno;
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL) throw_errno("create", dst, e);
  }
#endif
  return FileSystem::create_staged(dst);
}

void RealFileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  auto* src = dynamic_cast<FdInputFile*>(&in);
  auto* dst = fd_output(out);
  if (src != nullptr && dst != nullptr && dst->fd() >= 0) {
    // The kernel copies between the two descriptors at their current offsets; where it cannot,
    // the block loop below carries on from wherever it stopped.
    constexpr std::size_t step = std::size_t{1} << 30;
    // As cp does: a source read from end to end gets a larger read-ahead, which a cold disk reads
    // faster. Only a hint; a refusal changes nothing.
    (void)::posix_fadvise(src->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
      const ssize_t n = ::copy_file_range(src->fd(), nullptr, dst->fd(), nullptr, step, 0);
      if (n > 0) continue;
      if (n == 0) return;
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EXDEV || e == ENOSYS || e == EINVAL || e == EOPNOTSUPP) break;
      const bool output_side = e == EFBIG || e == ENOSPC || e == EDQUOT;
      throw_errno(output_side ? "write" : "read", output_side ? dst->path() : src->path(), e);
    }
  }
  FileSystem::copy_content(in, out, chunk);
}

std::uint64_t RealFileSystem::prefetch(const std::string& path, std::uint64_t limit) noexcept {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  struct stat st;
  std::uint64_t asked = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    asked = std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit);
    // The kernel reads ahead at most a few MiB per request, so a longer range is asked for in
    // steps; each returns once its reads are queued.
    constexpr std::uint64_t step = std::uint64_t{2} << 20;
    for (std::uint64_t at = 0; at < asked; at += step) {
      const auto len = static_cast<off_t>(std::min(step, asked - at));
      if (::posix_fadvise(fd, static_cast<off_t>(at), len, POSIX_FADV_WILLNEED) != 0) break;
    }
  }
  ::close(fd);
  return asked;
}

#endif

}  // namespace dedup
