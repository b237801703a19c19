// FileSystem's portable parts: the block copy, the defaults that platforms may do better, and the
// staged file that waits under a temporary name. Each platform's RealFileSystem lives in
// file_system_posix.cpp or file_system_win.cpp.
#include "common/file_system.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/file_system_detail.h"
#include "common/path_forms.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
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

namespace {

// An open file whose reads end after a number of bytes. A copy of a noted file relies on it: a
// file that grew since it was noted is copied no further than its noted size.
class BoundedInput : public InputFile {
 public:
  BoundedInput(std::unique_ptr<InputFile> in, std::uint64_t at_most)
      : in_(std::move(in)), left_(at_most) {}
  std::size_t read(char* buffer, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
    if (n == 0) return 0;
    const std::size_t got = in_->read(buffer, n);
    left_ -= got;
    return got;
  }
  FileState state() override { return in_->state(); }
  FileState state_at_open() override { return in_->state_at_open(); }
  void keep_writers_out() override { in_->keep_writers_out(); }
  void will_read(std::uint64_t bytes) noexcept override { in_->will_read(std::min(bytes, left_)); }

 private:
  std::unique_ptr<InputFile> in_;
  std::uint64_t left_;
};

}  // namespace

std::unique_ptr<InputFile> FileSystem::open_read_noted(const std::string& path,
                                                       std::uint64_t at_most) {
  return std::make_unique<BoundedInput>(open_read(path), at_most);
}

std::uint64_t FileSystem::prefetch(const std::string&, std::uint64_t) noexcept { return 0; }

std::unique_ptr<MappedFile> FileSystem::map_read(const std::string&) { return nullptr; }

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

}  // namespace

namespace detail {

std::string hidden_name_head(const std::string& path) {
  return "." + name_head(base_name(path), 200) + "." + std::to_string(process_id()) + "-";
}

TemporaryNameFile::TemporaryNameFile(FileSystem& fs, std::string dst)
    : fs_(fs), dst_(std::move(dst)) {
  // A name that is taken (a crashed run's leftover, another thread) just moves the counter on.
  static std::atomic<unsigned long long> counter{0};
  const std::string head = hidden_name_head(dst_);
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

TemporaryNameFile::~TemporaryNameFile() {
  if (published_) return;
  out_.reset();
  try {
    fs_.remove_file(tmp_);
  } catch (const std::exception&) {
    // The failure that dropped this file is the one worth reporting; a leftover ".part" file
    // hides nothing.
  }
}

void TemporaryNameFile::write(const char* data, std::size_t n) {
  if (!out_) throw FileError("write", tmp_, std::make_error_code(std::errc::bad_file_descriptor));
  out_->write(data, n);
}

void TemporaryNameFile::set_modified(std::int64_t modified_ns) {
  if (!out_) {
    throw FileError("set modification time", dst_,
                    std::make_error_code(std::errc::bad_file_descriptor));
  }
  try {
    out_->set_modified(modified_ns);
  } catch (const FileError& e) {
    throw FileError(e.op(), dst_, e.code());
  }
}

void TemporaryNameFile::close() {
  if (out_) out_->close();
}

void TemporaryNameFile::publish() {
  if (published_) return;
  if (out_) {
    out_->close();
    out_.reset();
  }
  fs_.rename_no_replace(tmp_, dst_);
  published_ = true;
}

}  // namespace detail

std::unique_ptr<StagedFile> FileSystem::create_staged(const std::string& dst) {
  return std::make_unique<detail::TemporaryNameFile>(*this, dst);
}

std::unique_ptr<StagedFile> FileSystem::create_staged_empty(const std::string& dst) {
  return create_staged(dst);
}

}  // namespace dedup
