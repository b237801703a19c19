// RealFileSystem: the tool's only door to the disk (POSIX calls on Linux, wide-character Win32
// calls on Windows), plus FileSystem's portable block copy.
#include "common/file_system.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/errors.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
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

FileSystem& real_file_system() {
  static RealFileSystem fs;
  return fs;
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

void RealFileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  FileSystem::copy_content(in, out, chunk);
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

void RealFileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  auto* src = dynamic_cast<FdInputFile*>(&in);
  auto* dst = dynamic_cast<FdOutputFile*>(&out);
  if (src != nullptr && dst != nullptr && dst->fd() >= 0) {
    // The kernel copies between the two descriptors at their current offsets; where it cannot,
    // the block loop below carries on from wherever it stopped.
    constexpr std::size_t step = std::size_t{1} << 30;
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

#endif

}  // namespace dedup
