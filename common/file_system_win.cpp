// RealFileSystem on Windows: wide-character Win32 calls, UTF-8 text everywhere else.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/file_system.h"
#include "common/file_system_detail.h"
#include "common/path_forms.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace dedup {

using detail::from_fs_path;
using detail::fs_path;

namespace {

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

}  // namespace dedup
