// RealFileSystem on Windows: wide-character Win32 calls on extended-length paths, UTF-8 text
// everywhere else.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "common/errors.h"
#include "common/file_system.h"
#include "common/file_system_detail.h"
#include "common/path_forms.h"
#include "common/wide_text.h"
#include "common/win_error.h"

namespace dedup {
namespace {


// Windows' own code for a reserved name (ERROR_INVALID_NAME) reads as "no such file" to the
// standard library, which callers take for a file that vanished; this one matches no errno.
class ReservedNameCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows name"; }
  std::string message(int) const override {
    return "Windows reserves this name (a device name, a name ending in a dot or a blank, or a "
           "character Windows forbids)";
  }
};

std::error_code reserved_name_error() {
  static const ReservedNameCategory category;
  return std::error_code(1, category);
}

// The program never creates a name that Windows reserves: Explorer and most programs could
// neither open nor remove it.
void refuse_reserved_name(const char* op, const std::string& path) {
  if (windows_reserves_name(base_name(path))) throw FileError(op, path, reserved_name_error());
}

bool starts_extended(std::string_view p) {
  return p.size() >= 4 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') &&
         (p[2] == '?' || p[2] == '.') && (p[3] == '\\' || p[3] == '/');
}

// The path as Win32 calls take it: absolute, with backslashes, in the extended-length form
// ("\\?\D:\x", "\\?\UNC\server\share\x"). That form has no length limit, and Windows takes every
// name in it literally: with a plain path it would strip a trailing dot or blank, and open a
// device for CON or aux.txt, so that reading, deleting or testing one name would reach another.
std::wstring win_path(const std::string& path, const char* op) {
  std::string full;
  if (starts_extended(path)) {
    full = path;
  } else {
    const std::string abs = absolute_form(path);
    const bool share = abs.size() > 2 && abs[0] == '\\' && abs[1] == '\\';
    full = share ? "\\\\?\\UNC\\" + abs.substr(2) : "\\\\?\\" + abs;
  }
  const std::optional<std::u16string> wide = utf16_of(full);
  if (!wide) throw FileError(op, path, win_error(ERROR_NO_UNICODE_TRANSLATION));
  return std::wstring(wide->begin(), wide->end());
}

std::string utf8_of_wide(const wchar_t* name) {
  const std::wstring_view w(name);
  return utf8_of(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void adopt(HANDLE h) {
    reset();
    h_ = h;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool reset() {
    bool ok = true;
    if (valid()) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what stands at the path, links followed, for `access`; a folder opens too.
HANDLE open_existing(const std::wstring& w, DWORD access, DWORD flags = 0) {
  return CreateFileW(w.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

[[noreturn]] void throw_fault(const char* op, const std::string& path, FileFault fault) {
  throw FileError(op, path, make_error_code(fault));
}

// Windows counts time in 100 ns steps since 1601; a state counts nanoseconds since 1970, which
// fits in 64 bits until 2262 (nanoseconds since 1601 would not, even today).
constexpr std::int64_t kTicksTo1970 = 116444736000000000;
std::int64_t nanoseconds(std::int64_t ticks) { return (ticks - kTicksTo1970) * 100; }
std::int64_t ticks_of_nanoseconds(std::int64_t ns) { return ns / 100 + kTicksTo1970; }

std::int64_t ticks_of(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

// The identity and state of an open file: volume serial and file index, size, the time of the
// last write and the time of the last change of the file itself (its ChangeTime, which a rename
// or an attribute change moves too, as a POSIX change time).
bool state_of_handle(HANDLE h, FileState* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  FILE_BASIC_INFO basic;
  std::int64_t changed = ticks_of(info.ftLastWriteTime);
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
    changed = basic.ChangeTime.QuadPart;
  out->device = info.dwVolumeSerialNumber;
  out->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out->size = size_of(info);
  out->modified_ns = nanoseconds(ticks_of(info.ftLastWriteTime));
  out->changed_ns = nanoseconds(changed);
  out->links = info.nNumberOfLinks;
  return true;
}

bool is_regular_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         GetFileType(h) == FILE_TYPE_DISK;
}

// How long a copy waits, in short steps, for another program to stop writing to its source.
constexpr auto kWriterWait = std::chrono::seconds(1);
constexpr auto kWriterStep = std::chrono::milliseconds(2);

class WinInputFile : public InputFile {
 public:
  WinInputFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  std::size_t read(char* buffer, std::size_t n) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(h_.get(), buffer, want, &got, nullptr))
      throw FileError("read", path_, last_win_error());
    return got;
  }
  FileState state() override {
    FileState st;
    if (!state_of_handle(h_.get(), &st)) throw FileError("read", path_, last_win_error());
    return st;
  }
  // A second handle of the same file that shares reading only: Windows grants it only while no
  // handle anywhere has the file open for writing, and while it is held every open for writing
  // fails. So no save can rest half written in the copy, nor start during it.
  void keep_writers_out() override {
    if (guard_.valid()) return;
    const auto give_up = std::chrono::steady_clock::now() + kWriterWait;
    for (;;) {
      HANDLE h = ReOpenFile(h_.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
      if (h != INVALID_HANDLE_VALUE) {
        guard_.adopt(h);
        return;
      }
      if (GetLastError() != ERROR_SHARING_VIOLATION) return;  // the state check is all there is
      if (std::chrono::steady_clock::now() >= give_up) throw_fault("copy", path_, FileFault::in_use);
      std::this_thread::sleep_for(kWriterStep);
    }
  }

 private:
  Handle h_;
  Handle guard_;
  std::string path_;
};

class WinOutputFile : public OutputFile {
 public:
  WinOutputFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  void write(const char* data, std::size_t n) override {
    if (!h_.valid()) throw FileError("write", path_, win_error(ERROR_INVALID_HANDLE));
    while (n > 0) {
      DWORD done = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
      if (!WriteFile(h_.get(), data, want, &done, nullptr))
        throw FileError("write", path_, last_win_error());
      data += done;
      n -= done;
    }
  }
  // Only the last-write time: the creation time stays the copy's own, as Explorer leaves it, and
  // the access time as Windows keeps it.
  void set_modified(std::int64_t modified_ns) override {
    if (!h_.valid())
      throw FileError("set modification time", path_, win_error(ERROR_INVALID_HANDLE));
    const auto ticks = static_cast<std::uint64_t>(ticks_of_nanoseconds(modified_ns));
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    if (!SetFileTime(h_.get(), nullptr, nullptr, &written))
      throw FileError("set modification time", path_, last_win_error());
  }
  void close() override {
    if (!h_.valid()) return;
    if (!h_.reset()) throw FileError("close", path_, last_win_error());
  }

 private:
  Handle h_;
  std::string path_;
};

bool is_folder(const std::wstring& w) {
  const DWORD attrs = GetFileAttributesW(w.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows says "path not found" both where a folder of the path is missing and where a file
// stands in place of one; the second is said as it is (ERROR_DIRECTORY, which reads as ENOTDIR),
// as Linux says it, so that no caller takes it for a file that is gone. `folder` is the innermost
// folder the failed call needed.
std::error_code path_error(DWORD e, const std::string& folder) {
  if (e != ERROR_PATH_NOT_FOUND) return win_error(e);
  for (std::string f = absolute_form(folder);;) {
    const DWORD attrs = GetFileAttributesW(win_path(f, "kind").c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      return win_error((attrs & FILE_ATTRIBUTE_DIRECTORY) ? e : ERROR_DIRECTORY);
    }
    const std::string up = folder_of(f);
    if (up == f) return win_error(e);
    f = up;
  }
}

// The last failure of a call on the file at `path`.
std::error_code last_path_error(const std::string& path) {
  const DWORD e = GetLastError();
  return path_error(e, folder_of(absolute_form(path)));
}

std::unique_ptr<OutputFile> open_write(const std::string& path, DWORD disposition, const char* op) {
  refuse_reserved_name(op, path);
  HANDLE h = CreateFileW(win_path(path, op).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FileError(op, path, last_path_error(path));
  return std::make_unique<WinOutputFile>(h, path);
}

FileKind kind_of_attributes(DWORD attrs) {
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::file;
}

// A symbolic link or a junction; other reparse points (cloud placeholders, deduplicated files)
// are the files they stand for.
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Creates an absolute folder and its missing parents, root first; an existing folder is no error.
// Throws: FileError naming the folder that could not be made.
void create_folder_chain(const std::string& abs) {
  const std::wstring w = win_path(abs, "create folder");
  if (is_folder(w)) return;
  const std::string parent = folder_of(abs);
  if (parent != abs) create_folder_chain(parent);
  refuse_reserved_name("create folder", abs);
  if (CreateDirectoryW(w.c_str(), nullptr)) return;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS) {
    if (is_folder(w)) return;  // made meanwhile by another thread
    e = ERROR_DIRECTORY;       // a file stands where the folder must be
  }
  throw FileError("create folder", abs, win_error(e));
}

class WinMappedFile : public MappedFile {
 public:
  WinMappedFile(const void* view, std::size_t size) : view_(view), size_(size) {}
  WinMappedFile(const WinMappedFile&) = delete;
  WinMappedFile& operator=(const WinMappedFile&) = delete;
  ~WinMappedFile() override {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  std::string_view bytes() const override {
    return std::string_view(static_cast<const char*>(view_), size_);
  }

 private:
  const void* view_;
  std::size_t size_;
};

}  // namespace

FileKind RealFileSystem::kind(const std::string& path) {
  if (path.empty()) return FileKind::none;
  std::wstring w;
  try {
    w = win_path(path, "kind");
  } catch (const FileError&) {
    return FileKind::none;  // not UTF-8: no name on disk can be it
  }
  const DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return FileKind::none;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return kind_of_attributes(attrs);
  // Opening follows a link, so a dangling one reads as nothing.
  Handle h(open_existing(w, 0));
  if (!h.valid()) return FileKind::none;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return FileKind::other;
  return kind_of_attributes(info.dwFileAttributes);
}

std::uint64_t RealFileSystem::file_size(const std::string& path) {
  // Asking through a handle follows links, which the attributes of a name do not.
  Handle h(open_existing(win_path(path, "get size"), 0));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid()) throw FileError("get size", path, last_path_error(path));
  if (!GetFileInformationByHandle(h.get(), &info))
    throw FileError("get size", path, last_win_error());
  return size_of(info);
}

FileState RealFileSystem::state(const std::string& path) {
  Handle h(open_existing(win_path(path, "get size"), FILE_READ_ATTRIBUTES));
  if (!h.valid()) throw FileError("get size", path, last_path_error(path));
  if (!is_regular_handle(h.get())) throw_fault("get size", path, FileFault::not_regular);
  FileState st;
  if (!state_of_handle(h.get(), &st)) throw FileError("get size", path, last_win_error());
  return st;
}

void RealFileSystem::create_folders(const std::string& path) {
  try {
    create_folder_chain(absolute_form(path));
  } catch (const FileError& e) {
    throw FileError("create folder", path, e.code());  // the folder asked for, as on Linux
  }
}

// Windows tells what a file is in the same call that opens it, so the look is no extra call.
std::unique_ptr<InputFile> RealFileSystem::open_read_noted(const std::string& path,
                                                           std::uint64_t at_most) {
  return FileSystem::open_read_noted(path, at_most);
}

std::unique_ptr<InputFile> RealFileSystem::open_read(const std::string& path) {
  auto file = RealFileSystem::open_regular(path);  // not an override's, which may call back here
  if (!file) {
    // A folder keeps the system's own word for it; anything else that is no file gets ours.
    if (kind(path) == FileKind::folder)
      throw FileError("open for reading", path, std::make_error_code(std::errc::is_a_directory));
    throw_fault("open for reading", path, FileFault::not_regular);
  }
  return std::move(file->in);
}

std::optional<OpenedRegularFile> RealFileSystem::open_regular(const std::string& path) {
  Handle h(open_existing(win_path(path, "open for reading"), GENERIC_READ,
                         FILE_FLAG_SEQUENTIAL_SCAN));
  if (!h.valid()) throw FileError("open for reading", path, last_path_error(path));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info))
    throw FileError("open for reading", path, last_win_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(h.get()) != FILE_TYPE_DISK)
    return std::nullopt;
  return OpenedRegularFile{std::make_unique<WinInputFile>(h.release(), path), size_of(info)};
}

std::unique_ptr<OutputFile> RealFileSystem::create_new(const std::string& path) {
  return open_write(path, CREATE_NEW, "create");
}

std::unique_ptr<OutputFile> RealFileSystem::create_or_truncate(const std::string& path) {
  return open_write(path, CREATE_ALWAYS, "open for writing");
}

void RealFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  refuse_reserved_name("rename", to);
  // Without MOVEFILE_REPLACE_EXISTING the call fails when anything stands at `to`.
  if (!MoveFileExW(win_path(from, "rename").c_str(), win_path(to, "rename").c_str(), 0)) {
    const std::error_code ec = last_win_error();
    throw FileError("rename", ec.value() == ERROR_FILE_NOT_FOUND ? from : to, ec);
  }
}

void RealFileSystem::remove_file(const std::string& path) {
  // A read-only file is refused (access denied): the program removes only what a user could.
  if (!DeleteFileW(win_path(path, "remove").c_str()))
    throw FileError("remove", path, last_path_error(path));
}

namespace {

// Deletes the file open as `h` (opened with DELETE access): with POSIX semantics where the system
// has them, so that the name is gone at once, else when the last handle closes.
bool delete_by_handle(HANDLE h) {
  struct DispositionEx {
    DWORD flags;
  };
  constexpr DWORD kDelete = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  DispositionEx ex{kDelete | kPosixSemantics};
  if (SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21 /* ...InfoEx */),
                                 &ex, sizeof ex))
    return true;
  const DWORD e = GetLastError();
  // A read-only file is refused either way: the program removes only what a user could.
  if (e == ERROR_ACCESS_DENIED) return false;
  FILE_DISPOSITION_INFO plain{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain) != 0;
}

// Opens the name itself (a link not followed) for deletion, sharing reading only: Windows refuses
// it while any other handle has the file open for writing or without letting it be deleted, and
// refuses every open for writing while it is held.
HANDLE open_for_removal(const std::wstring& w, DWORD flags) {
  return CreateFileW(w.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

}  // namespace

std::optional<FileState> RealFileSystem::remove_unchanged(const std::string& path,
                                                          const FileState& expected) {
  const std::wstring w = win_path(path, "remove");
  WIN32_FILE_ATTRIBUTE_DATA named;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &named))
    throw FileError("remove", path, last_path_error(path));
  const bool link = (named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && [&] {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(w.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return is_link_tag(data.dwReserved0);
  }();
  if (link) {
    // The link goes and its target stays; the target is what was compared.
    Handle target(open_existing(w, FILE_READ_ATTRIBUTES));
    if (!target.valid()) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
        throw_fault("remove", path, FileFault::dangling_link);
      throw FileError("remove", path, win_error(e));
    }
    FileState now;
    if (!is_regular_handle(target.get())) throw_fault("remove", path, FileFault::not_regular);
    if (!state_of_handle(target.get(), &now)) throw FileError("remove", path, last_win_error());
    if (!unchanged(expected, now)) throw_fault("remove", path, FileFault::changed);
    Handle self(open_for_removal(w, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!self.valid() || !delete_by_handle(self.get()))
      throw FileError("remove", path, last_win_error());
    return std::nullopt;
  }
  if (named.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    throw_fault("remove", path, FileFault::not_regular);
  // Another program's handle that may write refuses the open; it is waited for a moment, as a
  // reader that only glances at the file (an indexer, a virus scanner) soon lets go.
  const auto give_up = std::chrono::steady_clock::now() + kWriterWait;
  Handle h;
  for (;;) {
    h.adopt(open_for_removal(w, 0));
    if (h.valid()) break;
    const DWORD e = GetLastError();
    if (e != ERROR_SHARING_VIOLATION) throw FileError("remove", path, win_error(e));
    if (std::chrono::steady_clock::now() >= give_up) throw_fault("remove", path, FileFault::in_use);
    std::this_thread::sleep_for(kWriterStep);
  }
  FileState now;
  if (!is_regular_handle(h.get())) throw_fault("remove", path, FileFault::not_regular);
  if (!state_of_handle(h.get(), &now)) throw FileError("remove", path, last_win_error());
  if (!unchanged(expected, now)) throw_fault("remove", path, FileFault::changed);
  // Nobody can write to the file while this handle stands: what goes is what was compared.
  if (!delete_by_handle(h.get())) throw FileError("remove", path, last_win_error());
  h.reset();  // where the name goes only with the last handle, it goes now
  if (now.links <= 1) return std::nullopt;
  // The file lives on under its other names, in a state that the removal moved on: it is asked
  // for by its id, on the volume of the folder that held the name.
  FileState after = now;
  after.links = now.links - 1;
  Handle folder(open_existing(win_path(folder_of(absolute_form(path)), "remove"), 0));
  FILE_ID_DESCRIPTOR id{};
  id.dwSize = sizeof id;
  id.Type = FileIdType;
  id.FileId.QuadPart = static_cast<LONGLONG>(now.inode);
  if (folder.valid()) {
    Handle file(OpenFileById(folder.get(), &id, FILE_READ_ATTRIBUTES, kShareAll, nullptr, 0));
    FileState reopened;
    if (file.valid() && state_of_handle(file.get(), &reopened) && same_file(reopened, now))
      after = reopened;
  }
  return after;
}

std::vector<FolderEntry> RealFileSystem::list_folder(const std::string& path) {
  std::wstring pattern = win_path(path, "list folder");
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return {};  // a drive root with nothing in it
    // A file in the folder's place is told as such, whatever the system calls it (Wine: an
    // invalid name).
    const DWORD attrs = GetFileAttributesW(win_path(path, "list folder").c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
      throw FileError("list folder", path, win_error(ERROR_DIRECTORY));
    throw FileError("list folder", path, path_error(e, path));
  }
  std::vector<FolderEntry> out;
  DWORD end = ERROR_NO_MORE_FILES;
  do {
    const std::wstring_view w(data.cFileName);
    if (w == L"." || w == L"..") continue;
    FolderEntry entry{utf8_of_wide(data.cFileName), kind_of_attributes(data.dwFileAttributes),
                      false};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(data.dwReserved0)) {
      entry.is_link = true;
      entry.kind = kind(join_path(path, entry.name));
    }
    out.push_back(std::move(entry));
  } while (FindNextFileW(find, &data) || (end = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(find);
  if (end != ERROR_NO_MORE_FILES) throw FileError("list folder", path, win_error(end));
  return out;
}

std::unique_ptr<StagedFile> RealFileSystem::create_staged(const std::string& dst) {
  // Refused before the temporary file is made, which would only be removed again.
  refuse_reserved_name("create", dst);
  return FileSystem::create_staged(dst);
}

std::unique_ptr<StagedFile> RealFileSystem::create_staged_empty(const std::string& dst) {
  return FileSystem::create_staged_empty(dst);
}

void RealFileSystem::copy_content(InputFile& in, OutputFile& out, std::size_t chunk) {
  FileSystem::copy_content(in, out, chunk);
}

std::uint64_t RealFileSystem::prefetch(const std::string& path, std::uint64_t limit) noexcept {
  return FileSystem::prefetch(path, limit);
}

std::unique_ptr<MappedFile> RealFileSystem::map_read(const std::string& path) {
  // Others may read and write meanwhile, as on Linux; while the view stands, Windows refuses to
  // shorten the file under it.
  Handle h(CreateFileW(win_path(path, "open for reading").c_str(), GENERIC_READ, kShareAll,
                       nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) throw FileError("open for reading", path, last_win_error());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h.get(), &size)) throw FileError("get size", path, last_win_error());
  if (size.QuadPart == 0) return std::make_unique<WinMappedFile>(nullptr, 0);  // maps nothing
  Handle mapping(CreateFileMappingW(h.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) throw FileError("open for reading", path, last_win_error());
  const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) throw FileError("open for reading", path, last_win_error());
  return std::make_unique<WinMappedFile>(view, static_cast<std::size_t>(size.QuadPart));
}

}  // namespace dedup
