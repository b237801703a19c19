// RealFileSystem on Linux and other POSIX systems: descriptors, unnamed staged files, the kernel
// copy and read-ahead hints.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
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

std::unique_ptr<MappedFile> RealFileSystem::map_read(const std::string& path) {
  return FileSystem::map_read(path);
}

}  // namespace dedup
