// RealFileSystem on Linux and other POSIX systems: descriptors, unnamed staged files, the kernel
// copy and read-ahead hints.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/errors.h"
#include "common/file_system.h"
#include "common/file_system_detail.h"
#include "common/path_forms.h"

namespace dedup {

using detail::fs_path;
using detail::TemporaryNameFile;


namespace {

std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

[[noreturn]] void throw_errno(const char* op, const std::string& path, int e = errno) {
  throw FileError(op, path, errno_code(e));
}

[[noreturn]] void throw_fault(const char* op, const std::string& path, FileFault fault) {
  throw FileError(op, path, make_error_code(fault));
}

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec timespec_of(std::int64_t ns) {
  constexpr std::int64_t per_second = 1000000000;
  std::int64_t seconds = ns / per_second;
  std::int64_t rest = ns % per_second;
  if (rest < 0) {  // before 1970: the nanoseconds still count forward from the second
    rest += per_second;
    --seconds;
  }
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest);
  return t;
}

FileState state_of(const struct stat& st) {
  return FileState{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                   nanoseconds(st.st_ctim), static_cast<std::uint64_t>(st.st_nlink)};
}

/// How long an open waits, in short steps, while another program's lease (a file server's lock,
/// or this tool's own removal of another name of the file) holds a file.
constexpr auto kLeaseWait = std::chrono::seconds(1);
constexpr auto kLeaseStep = std::chrono::milliseconds(2);

/// Opens a file for reading without ever waiting: a FIFO with no writer would block a plain open,
/// and a leased file would hold it until the lease is given up. A lease is waited out in short
/// steps; one that outlasts kLeaseWait is reported as the file being in use.
int open_nonblocking(const std::string& path, int extra_flags, const char* op) {
  const auto give_up = std::chrono::steady_clock::now() + kLeaseWait;
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw_errno(op, path);
    if (std::chrono::steady_clock::now() >= give_up) throw_fault(op, path, FileFault::in_use);
    std::this_thread::sleep_for(kLeaseStep);
  }
}

/// Closes a descriptor on every path out of a scope.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

class FdInputFile : public InputFile {
 public:
  FdInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FdInputFile(const FdInputFile&) = delete;
  FdInputFile& operator=(const FdInputFile&) = delete;
  ~FdInputFile() override { ::close(fd_); }

  std::size_t read(char* buffer, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (n == 0) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) {
        left_ -= static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) throw_errno("read", path_);
    }
  }
  FileState state() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw_errno("read", path_);
    return state_of(st);
  }
  FileState state_at_open() override { return opened_ ? *opened_ : state(); }
  void keep_writers_out() override;
  void will_read(std::uint64_t bytes) noexcept override {
    bytes = std::min(bytes, left_);
    if (bytes > 0) (void)::posix_fadvise(fd_, 0, static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
  }
  int fd() const { return fd_; }
  void set_state_at_open(const struct stat& st) { opened_ = state_of(st); }
  const std::string& path() const { return path_; }
  /// Reads end after this many more bytes.
  void set_bound(std::uint64_t at_most) { left_ = at_most; }
  std::uint64_t left() const { return left_; }
  /// The kernel copied `n` bytes out of the file.
  void consumed(std::uint64_t n) { left_ -= std::min(n, left_); }

 private:
  int fd_;
  std::string path_;
  std::optional<FileState> opened_;
  std::uint64_t left_ = UINT64_MAX;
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

  void set_modified(std::int64_t modified_ns) override {
    if (fd_ < 0) throw_errno("set modification time", path_, EBADF);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespec_of(modified_ns);
    if (::futimens(fd_, times) != 0) throw_errno("set modification time", path_);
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
  // The descriptor stays open past close() for the link, so the time can still be set then.
  void set_modified(std::int64_t modified_ns) override { file_.set_modified(modified_ns); }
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

FileState RealFileSystem::state(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw_errno("get size", path);
  if (!S_ISREG(st.st_mode)) throw_fault("get size", path, FileFault::not_regular);
  return state_of(st);
}

std::unique_ptr<InputFile> RealFileSystem::open_read(const std::string& path) {
  auto file = RealFileSystem::open_regular(path);  // not an override's, which may call back here
  if (!file) {
    // A folder keeps the system's own word for it; a pipe or device gets ours.
    if (kind(path) == FileKind::folder) throw_errno("open for reading", path, EISDIR);
    throw_fault("open for reading", path, FileFault::not_regular);
  }
  return std::move(file->in);
}

std::unique_ptr<InputFile> RealFileSystem::open_read_noted(const std::string& path,
                                                           std::uint64_t at_most) {
  // O_NONBLOCK keeps a FIFO from waiting for a writer; reads of a regular file ignore it.
  auto file = std::make_unique<FdInputFile>(open_nonblocking(path, 0, "open for reading"), path);
  file->set_bound(at_most);
  return file;
}

std::optional<OpenedRegularFile> RealFileSystem::open_regular(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from waiting for a writer; reads of a regular file ignore it.
  auto file = std::make_unique<FdInputFile>(open_nonblocking(path, 0, "open for reading"), path);
  struct stat st;
  if (::fstat(file->fd(), &st) != 0) throw_errno("open for reading", path);
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  file->set_state_at_open(st);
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

namespace {

// A lease's break is announced with SIGIO, whose default action ends the process; the tool learns
// nothing from the signal (the other program's open simply waits), so it is ignored.
void ignore_lease_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current;
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      ::sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

// Whether a descriptor of this process other than `fd` has the file open: a thread of ours that
// reads ahead, whose read ends soon, rather than another program.
bool open_here_elsewhere(int fd) {
  struct stat mine;
  if (::fstat(fd, &mine) != 0) return false;
  std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc/self/fd"));
  if (!dir) return false;
  const int dfd = ::dirfd(dir.get());
  while (const dirent* ent = ::readdir(dir.get())) {
    const int other = std::atoi(ent->d_name);
    if (ent->d_name[0] == '.' || other == fd || other == dfd) continue;
    struct stat st;
    if (::fstatat(dfd, ent->d_name, &st, 0) == 0 && st.st_dev == mine.st_dev &&
        st.st_ino == mine.st_ino) {
      return true;
    }
  }
  return false;
}

// Takes a write lease on the open file: granted only while no other descriptor has the file open,
// and while it is held another program's open waits until it is given up. So a program that keeps
// the file open (an editor) makes the removal fail as "in use", and one that comes to open it
// meanwhile waits until the name is gone. A short open elsewhere is waited out; one of this
// process's own (a thread reading ahead) always, since it ends by itself. False where leases are
// not to be had (not the file's owner, a network disk).
bool take_lease(int fd, const std::string& path) {
  ignore_lease_signal();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return true;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EBUSY) return false;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= kLeaseWait && !(waited < 20 * kLeaseWait && open_here_elsewhere(fd))) {
      throw_fault("remove", path, FileFault::in_use);
    }
    std::this_thread::sleep_for(kLeaseStep);
  }
}

}  // namespace

// A read lease: granted only while no descriptor anywhere has the file open for writing, and
// while it is held another program's open for writing (a save, a truncation) waits until the
// file is closed here, or at the latest the system's lease-break time. Where leases are not to be
// had (not the file's owner, a network disk), the copy's state check is all there is.
void FdInputFile::keep_writers_out() {
  ignore_lease_signal();
  const auto give_up = std::chrono::steady_clock::now() + kLeaseWait;
  for (;;) {
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) return;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EBUSY) return;
    if (std::chrono::steady_clock::now() >= give_up) throw_fault("copy", path_, FileFault::in_use);
    std::this_thread::sleep_for(kLeaseStep);
  }
}

namespace {

// Renames `path` to a fresh hidden name beside it, never replacing anything, and returns that
// name; "" where the file system has no such rename (the file is then removed under its name).
std::string set_aside(const std::string& path) {
  static std::atomic<unsigned long long> counter{0};
  const std::string head = detail::hidden_name_head(path);
  for (int attempt = 0;; ++attempt) {
    const std::string aside = join_path(folder_of(path), head + std::to_string(++counter) + ".del");
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno == EEXIST && attempt < 100) continue;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return "";
    throw_errno("remove", path);
  }
}

}  // namespace

namespace {

/// What one attempt at removing a regular file came to.
struct Removal {
  bool done = false;               ///< false: an open came while the file was held; it is back
  std::optional<FileState> after;  ///< done: the file's state after, when other names lead to it;
                                   ///< not done: its state with its name back (the renames move
                                   ///< its change time)
};

// One attempt at removing the regular file `path` while it is in state `expected`.
Removal remove_held(const std::string& path, const FileState& expected) {
  // O_NOFOLLOW: a link put in the file's place meanwhile is not the file that was compared.
  int fd = -1;
  try {
    fd = open_nonblocking(path, O_NOFOLLOW, "remove");
  } catch (const FileError& e) {
    if (e.code() == std::errc::too_many_symbolic_link_levels) {
      throw_fault("remove", path, FileFault::changed);
    }
    throw;
  }
  const FdGuard file(fd);  // closing it also gives up the lease
  const bool leased = take_lease(file.get(), path);
  struct stat st;
  if (::fstat(file.get(), &st) != 0) throw_errno("remove", path);
  if (!unchanged(expected, state_of(st))) throw_fault("remove", path, FileFault::changed);

  // Set aside first, then check that the name moved was the file just compared: a program that
  // saved a new version under the name in between (write, then rename over it) keeps it.
  const std::string aside = set_aside(path);
  const std::string& doomed = aside.empty() ? path : aside;
  // Gives the file set aside its name back; should another file have taken the name meanwhile,
  // fails saying where this one is kept.
  const auto put_back = [&](std::error_code ec) {
    if (!aside.empty() &&
        ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      throw FileError("remove (the file is kept as " + aside + ")", path, ec);
    }
  };
  const auto refuse = [&](std::error_code ec) {
    put_back(ec);
    throw FileError("remove", path, ec);
  };
  struct stat moved;
  if (::lstat(doomed.c_str(), &moved) != 0) refuse(errno_code(errno));
  if (moved.st_dev != st.st_dev || moved.st_ino != st.st_ino) refuse(FileFault::changed);
  // An open that came while the file was held waits for the lease to be given up, and would then
  // write to a file without a name: the file gets its name back first.
  if (leased && ::fcntl(file.get(), F_GETLEASE) != F_WRLCK) {
    put_back(FileFault::in_use);
    struct stat back;
    if (::fstat(file.get(), &back) != 0) throw_errno("remove", path);
    FileState now = state_of(back);
    FileState renamed_only = state_of(st);
    renamed_only.changed_ns = now.changed_ns;
    // Anything but the change time moved: not only our renames touched it.
    if (!unchanged(renamed_only, now)) throw_fault("remove", path, FileFault::changed);
    return {false, now};
  }
  if (::unlink(doomed.c_str()) != 0) refuse(errno_code(errno));
  Removal removal{true, std::nullopt};
  struct stat after;
  if (st.st_nlink > 1 && ::fstat(file.get(), &after) == 0) removal.after = state_of(after);
  return removal;
}

}  // namespace

std::optional<FileState> RealFileSystem::remove_unchanged(const std::string& path,
                                                          const FileState& expected) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0) throw_errno("remove", path);
  if (S_ISLNK(named.st_mode)) {
    // The link goes and its target stays; the target is what was compared.
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) {
      if (errno == ENOENT) throw_fault("remove", path, FileFault::dangling_link);
      throw_errno("remove", path);
    }
    if (!S_ISREG(target.st_mode)) throw_fault("remove", path, FileFault::not_regular);
    if (!unchanged(expected, state_of(target))) throw_fault("remove", path, FileFault::changed);
    if (::unlink(path.c_str()) != 0) throw_errno("remove", path);
    return std::nullopt;
  }
  if (!S_ISREG(named.st_mode)) throw_fault("remove", path, FileFault::not_regular);
  // An open that broke the lease may be this process's own read-ahead, which gives up at once, or
  // another program, which then writes (the next attempt sees the file changed) or keeps the file
  // open (the next attempt finds it in use). So a few more attempts tell which.
  FileState now = expected;
  for (int attempt = 0; attempt < 20; ++attempt) {
    Removal removal = remove_held(path, now);
    if (removal.done) return removal.after;
    now = *removal.after;
    std::this_thread::sleep_for(kLeaseStep);
  }
  throw_fault("remove", path, FileFault::in_use);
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

namespace {

// An empty staged file made under a private name beside its destination, without opening it: an
// empty file needs no descriptor to be written through, only a name, a time and a rename. The time
// is set by that private name, never by the destination's, which may lead to another file by then;
// the file appears at the destination already dated, and nothing there is ever replaced. A crash
// before publishing leaves the empty ".part" file behind, as the portable staged file does.
class EmptyStagedFile : public StagedFile {
 public:
  EmptyStagedFile(FileSystem& fs, std::string tmp, std::string dst)
      : fs_(fs), tmp_(std::move(tmp)), dst_(std::move(dst)) {}
  EmptyStagedFile(const EmptyStagedFile&) = delete;
  EmptyStagedFile& operator=(const EmptyStagedFile&) = delete;
  ~EmptyStagedFile() override {
    if (!published_) ::unlink(tmp_.c_str());
  }

  void write(const char*, std::size_t) override { throw_errno("write", dst_, EBADF); }
  void set_modified(std::int64_t modified_ns) override {
    if (published_) throw_errno("set modification time", dst_, EBADF);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = timespec_of(modified_ns);
    if (::utimensat(AT_FDCWD, tmp_.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      throw_errno("set modification time", dst_);
    }
  }
  void close() override {}
  void publish() override {
    if (published_) return;
    fs_.rename_no_replace(tmp_, dst_);
    published_ = true;
  }

 private:
  FileSystem& fs_;
  std::string tmp_;
  std::string dst_;
  bool published_ = false;
};

}  // namespace

std::unique_ptr<StagedFile> RealFileSystem::create_staged_empty(const std::string& dst) {
  static std::atomic<unsigned long long> counter{0};
  const std::string head = detail::hidden_name_head(dst);
  const std::string folder = folder_of(dst);
  for (int attempt = 0;; ++attempt) {
    std::string tmp = join_path(folder, head + std::to_string(++counter) + ".part");
    int r;
    do {
      r = ::mknodat(AT_FDCWD, tmp.c_str(), S_IFREG | 0666, 0);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return std::make_unique<EmptyStagedFile>(*this, std::move(tmp), dst);
    const int e = errno;
    // A name that is taken (a crashed run's leftover, another thread) just moves the counter on.
    if (e == EEXIST && attempt < 100) continue;
    // A sandbox that refuses the call, or a kernel or file system without it, still lets the
    // staged file through.
    if (e == EPERM || e == ENOSYS || e == EOPNOTSUPP || e == EINVAL) return create_staged(dst);
    throw_errno("create", dst, e);
  }
}

void RealFileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  auto* src = dynamic_cast<FdInputFile*>(&in);
  auto* dst = fd_output(out);
  if (src != nullptr && dst != nullptr && dst->fd() >= 0) {
    // The kernel copies between the two descriptors at their current offsets; where it cannot,
    // the block loop below carries on from wherever it stopped.
    constexpr std::size_t step = std::size_t{1} << 30;
    // As cp does: a source read from end to end gets a larger read-ahead, which a cold disk reads
    // faster. Only a hint, and none for a file the first read-ahead holds whole anyway; a refusal
    // changes nothing.
    constexpr std::uint64_t first_read_ahead = 128 << 10;
    if (src->left() > first_read_ahead) {
      (void)::posix_fadvise(src->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    for (;;) {
      const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(step, src->left()));
      if (ask == 0) return;
      const ssize_t n = ::copy_file_range(src->fd(), nullptr, dst->fd(), nullptr, ask, 0);
      if (n > 0) {
        src->consumed(static_cast<std::uint64_t>(n));
        continue;
      }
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

std::unique_ptr<MappedFile> RealFileSystem::map_read(const std::string& path) {
  return FileSystem::map_read(path);
}

}  // namespace dedup
