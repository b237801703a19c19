// FakeFileSystem: the in-memory disk with injected faults used by the engine's tests.
#include "tests/support/fake_file_system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "common/errors.h"
#include "common/path_forms.h"
#include "common/text_forms.h"

namespace dedup::testing {
namespace {

// The style is read from the text of the path, not from the platform, so a test on Linux can use
// "C:\a" or "\\server\share" as well. The cast keeps bytes above 127, as in UTF-8 names, within
// what isalpha accepts.
PathStyle style_of(const std::string& path) {
  const bool drive =
      path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  const bool share = path.rfind("\\\\", 0) == 0;
  return drive || share ? PathStyle::windows : PathStyle::posix;
}

// In a POSIX path a backslash is an ordinary character of a name.
bool is_sep(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

// Both "C:" and "C:\" count as the root of a drive. Roots have no node of their own, so callers
// test for them before they look one up.
bool is_root(const std::string& path) {
  const PathStyle style = style_of(path);
  if (style == PathStyle::posix) return path == "/";
  return (path.size() == 2 && path[1] == ':') ||
         (path.size() == 3 && path[1] == ':' && is_sep(path[2], style));
}

// The identity form of a path: trailing separators dropped (but a root's), and on Windows lower
// case with "\" separators.
std::string key_of(const std::string& path) {
  const PathStyle style = style_of(path);
  std::string p = path;
  while (p.size() > 1 && is_sep(p.back(), style) && !is_root(p)) p.pop_back();
  // POSIX keys keep their case: "/A" and "/a" are two files, while "C:\A" and "c:/a" are one.
  return style == PathStyle::windows ? path_normal_form(p, PathStyle::windows) : p;
}

// The file a path names, in the form the test wrote: the engine's form of a POSIX-style path is
// taken back (see as_written), so that the test's paths and the engine's name the same files. A
// path the test wrote in Windows style is kept as it is.
std::string path_as_written(const std::string& path) {
  if (native_style != PathStyle::windows) return path;
  std::string p = path;
  const std::string drive = current_folder().substr(0, 2);
  const bool on_drive = p.size() >= 3 && is_sep(p[2], PathStyle::windows);
  // Only the current drive is taken off. With C: current, "C:\t\a" goes on as "\t\a" and ends as
  // "/t/a", while "D:\t\a" keeps its drive and is returned unchanged by the next test.
  if (on_drive && lower_case(p.substr(0, 2)) == lower_case(drive)) p.erase(0, 2);
  if (p.empty() || !is_sep(p[0], PathStyle::windows) || p.rfind("\\\\", 0) == 0) return path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Both arguments are keys from key_of. A shared prefix is not enough: "/a/b" is within "/a", but
// "/ab" is not. A root key such as "/" already ends in a separator, so the character after it need
// not be one.
bool is_within(const std::string& key, const std::string& folder_key) {
  if (key == folder_key) return true;
  if (key.size() <= folder_key.size() || key.compare(0, folder_key.size(), folder_key) != 0) {
    return false;
  }
  const PathStyle style = style_of(folder_key);
  return is_sep(folder_key.back(), style) || is_sep(key[folder_key.size()], style);
}

// The generic category gives errno values the same meaning on each platform, so they can be
// compared with std::errc on Windows too.
[[noreturn]] void raise(const char* op, const std::string& path, int err) {
  throw FileError(op, path, std::error_code(err, std::generic_category()));
}

// There is no default case, so a compiler can warn when a new FsOp has no text here.
const char* op_text(FsOp op) {
  switch (op) {
    case FsOp::open:
      return "open for reading";
    case FsOp::read:
      return "read";
    case FsOp::write:
      return "write";
    case FsOp::create:
      return "create";
    case FsOp::remove:
      return "remove";
    case FsOp::rename:
      return "rename";
    case FsOp::list:
      return "list folder";
    case FsOp::size:
      return "file size";
    case FsOp::mkdir:
      return "create folder";
    case FsOp::look:
      return "look at";
    case FsOp::set_time:
      return "set modification time";
  }
  return "?";
}

}  // namespace

// The result is a snapshot: later changes of the inode do not reach it, which is what lets
// remove_unchanged compare an earlier state with the present one.
FileState FakeFileSystem::state_of(const Inode& inode) {
  return FileState{1, inode.number, inode.bytes.size(), inode.modified, inode.version, 1};
}

// A handle on a file: reads its bytes as they stand, even after its name is gone.
class FakeFileSystem::FakeInput : public InputFile {
 public:
  // The limit is copied, not kept as a pointer, because it points into failures_, which fail() may
  // reallocate and clear_failures() empties while the handle is open. Null means no fault; a limit
  // of 0 means the first read fails.
  FakeInput(std::string path, std::shared_ptr<Inode> inode, const std::uint64_t* fail_at)
      : path_(std::move(path)),
        inode_(std::move(inode)),
        fail_at_(fail_at ? *fail_at : 0),
        fails_(fail_at != nullptr) {}

  std::size_t read(char* buffer, std::size_t n) override {
    // Bytes before the limit are still delivered. With "hello" and a limit of 3, a read of 10
    // returns "hel" and the next one raises EIO. With a limit of 5 the error comes in place of the
    // end of file, and with 8 it never comes.
    if (fails_ && pos_ >= fail_at_) raise("read", path_, EIO);
    const std::string& bytes = inode_->bytes;
    // The inner min keeps the unsigned subtraction from wrapping when the file was shortened
    // behind this handle: at position 5 of a file now 2 bytes long it gives 2 - 2 = 0, an end of
    // file.
    std::size_t take = std::min<std::size_t>(n, bytes.size() - std::min(pos_, bytes.size()));
    if (fails_) take = std::min<std::size_t>(take, fail_at_ - pos_);
    std::copy_n(bytes.data() + pos_, take, buffer);
    pos_ += take;
    return take;
  }
  FileState state() override { return state_of(*inode_); }

 private:
  std::string path_;
  // Shared with the node, so erasing or renaming the node leaves the bytes in place for this
  // handle.
  std::shared_ptr<Inode> inode_;
  std::uint64_t fail_at_;
  bool fails_;
  std::size_t pos_ = 0;
};

// A handle that appends to a file, failing as a full disk once told to.
class FakeFileSystem::FakeOutput : public OutputFile {
 public:
  FakeOutput(FakeFileSystem& fs, std::string path, std::shared_ptr<Inode> inode,
             const std::uint64_t* fail_at)
      : fs_(fs),
        path_(std::move(path)),
        inode_(std::move(inode)),
        fail_at_(fail_at ? *fail_at : 0),
        fails_(fail_at != nullptr) {}

  // With a limit of 3, writing 5 bytes appends 3 and then raises ENOSPC, leaving a partial file as
  // a full disk does. The limit counts the bytes of this handle alone, and written_ never passes
  // it, so the subtraction cannot wrap.
  void write(const char* data, std::size_t n) override {
    if (closed_) raise("write", path_, EBADF);
    std::size_t take = n;
    if (fails_) take = static_cast<std::size_t>(std::min<std::uint64_t>(n, fail_at_ - written_));
    inode_->bytes.append(data, take);
    inode_->changed(++fs_.clock_);
    written_ += take;
    if (take < n) raise("write", path_, ENOSPC);
  }
  void set_modified(std::int64_t modified_ns) override {
    if (closed_) raise("set modification time", path_, EBADF);
    // This fault is looked up at the time of the call, so one added after the file was opened
    // still applies, unlike the byte limit fixed at opening.
    fs_.check(FsOp::set_time, path_, EPERM);
    inode_->modified = modified_ns;
    inode_->version = ++fs_.clock_;  // setting a time is a change of the file too
  }
  void close() override { closed_ = true; }

 private:
  // A reference, so the handle must not outlive its file system, whose clock and faults it uses.
  FakeFileSystem& fs_;
  std::string path_;
  std::shared_ptr<Inode> inode_;
  std::uint64_t fail_at_;
  bool fails_;
  std::uint64_t written_ = 0;
  bool closed_ = false;
};

// Numbers are handed out once and not reused, so a file removed and added again under the same
// name can be told from the first one.
std::shared_ptr<FakeFileSystem::Inode> FakeFileSystem::new_inode(std::string bytes) {
  auto inode = std::make_shared<Inode>(Inode{std::move(bytes), next_inode_++});
  inode->changed(++clock_);
  return inode;
}

// The drive is removed wherever it appears, not just at the start, because a log line holds paths
// in its middle: with C: current, "failed C:\t\a.txt" becomes "failed /t/a.txt". Every backslash
// in the text turns into a slash, even one outside a path.
std::string as_written(std::string text) {
  if (native_style != PathStyle::windows) return text;
  const std::string drive = lower_case(current_folder().substr(0, 2)) + "\\";
  for (std::size_t at = 0; at + drive.size() <= text.size(); ++at) {
    if (lower_case(text.substr(at, drive.size())) == drive) text.erase(at, 2);
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::vector<std::string> as_written(std::vector<std::string> texts) {
  for (auto& t : texts) t = as_written(std::move(t));
  return texts;
}

// Missing parent folders are made on the way. A file already there is rewritten in place and keeps
// its inode and its position in files(); a special entry is replaced by a new file.
void FakeFileSystem::add_file(const std::string& given, std::string bytes) {
  const std::string path = path_as_written(given);
  add_folder(parent_of(path));
  const std::string key = key_of(path);
  auto it = nodes_.find(key);
  if (it != nodes_.end() && it->second.folder) throw std::logic_error("a folder stands at " + path);
  if (it != nodes_.end() && it->second.inode) {
    rewrite(path, std::move(bytes));
    return;
  }
  nodes_[key] = Node{path, false, new_inode(std::move(bytes)), next_order_++};
}

// A node that is no folder and has no inode is how a special entry is stored; kind() reports it as
// FileKind::other. Whatever stood at the path is replaced.
void FakeFileSystem::add_special(const std::string& given) {
  const std::string path = path_as_written(given);
  add_folder(parent_of(path));
  nodes_[key_of(path)] = Node{path, false, nullptr, next_order_++};
}

// The inode stays the same, so open handles see the new bytes. Nothing goes into writes_, which
// records only files opened through open_write.
void FakeFileSystem::rewrite(const std::string& given, std::string bytes) {
  const std::string path = path_as_written(given);
  const Node* n = find(path);
  if (n == nullptr || !n->inode) throw std::logic_error("no file at " + path);
  n->inode->bytes = std::move(bytes);
  n->inode->changed(++clock_);
}

// Recursion creates the ancestors first and ends at a root or an empty path. A folder that already
// exists is left as it is.
void FakeFileSystem::add_folder(const std::string& given) {
  const std::string path = path_as_written(given);
  if (path.empty() || is_root(path)) return;
  add_folder(parent_of(path));
  const std::string key = key_of(path);
  auto it = nodes_.find(key);
  if (it == nodes_.end()) {
    nodes_[key] = Node{path, true, nullptr, next_order_++};
  } else if (!it->second.folder) {
    throw std::logic_error("a file stands at " + path);
  }
}

std::string FakeFileSystem::content(const std::string& given) const {
  const std::string path = path_as_written(given);
  const Node* n = find(path);
  if (n == nullptr || !n->inode) throw std::out_of_range("no file at " + path);
  return n->inode->bytes;
}

std::vector<std::string> FakeFileSystem::files() const {
  std::vector<const Node*> found;
  for (const auto& [key, n] : nodes_) {
    if (n.inode) found.push_back(&n);
  }
  // nodes_ is searched by key, so the order of creation has to be restored from the counter. A
  // renamed file gets a new number and moves to the end.
  std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->order < b->order; });
  std::vector<std::string> paths;
  for (const Node* n : found) paths.push_back(n->path);
  return paths;
}

// A fault on a folder also hits everything below it. `after_bytes` matters for read and write
// only; other operations fail at once.
void FakeFileSystem::fail(FsOp op, const std::string& given, std::uint64_t after_bytes) {
  const std::string path = path_as_written(given);
  failures_.push_back({op, key_of(path), after_bytes});
}

void FakeFileSystem::clear_failures() { failures_.clear(); }

// When several faults match, the one added first wins. The pointer leads into failures_ and is
// good only until that list changes.
const FakeFileSystem::Failure* FakeFileSystem::failure_for(FsOp op, const std::string& path) const {
  const std::string key = key_of(path);
  for (const auto& f : failures_) {
    if (f.op == op && is_within(key, f.key)) return &f;
  }
  return nullptr;
}

void FakeFileSystem::check(FsOp op, const std::string& path, int err) const {
  if (failure_for(op, path) != nullptr) raise(op_text(op), path, err);
}

const FakeFileSystem::Node* FakeFileSystem::find(const std::string& path) const {
  auto it = nodes_.find(key_of(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

std::string FakeFileSystem::parent_of(const std::string& path) const {
  return folder_of(path, style_of(path));
}

// A root passes without a lookup, since it is taken to exist and has no node.
void FakeFileSystem::require_parent_folder(const std::string& path, const char* op) const {
  const std::string parent = parent_of(path);
  if (parent.empty() || is_root(parent)) return;
  const Node* n = find(parent);
  if (n == nullptr) raise(op, path, ENOENT);
  if (!n->folder) raise(op, path, ENOTDIR);
}

// What a disk says of a path where nothing stands: ENOTDIR when a file stands where one of its
// folders must be (the engine does not take that for a file that is gone), else ENOENT.
void FakeFileSystem::raise_missing(const char* op, const std::string& path) const {
  for (std::string p = parent_of(path); !p.empty() && !is_root(p); p = parent_of(p)) {
    // The nearest ancestor that exists decides. If "/a" is a file, "/a/b/c" finds nothing at
    // "/a/b", then meets "/a" and gives ENOTDIR.
    if (const Node* n = find(p)) raise(op, path, n->folder ? ENOENT : ENOTDIR);
    // A path that is its own parent would otherwise keep this loop running forever.
    if (parent_of(p) == p) break;
  }
  raise(op, path, ENOENT);
}

FileKind FakeFileSystem::kind(const std::string& given) {
  const std::string path = path_as_written(given);
  if (is_root(path)) return FileKind::folder;
  // A path that may not be looked at is reported as absent, not as an error; file_size, state and
  // open_read raise EACCES for the same fault.
  if (failure_for(FsOp::look, path) != nullptr) return FileKind::none;
  const Node* n = find(path);
  if (n == nullptr) return FileKind::none;
  if (n->folder) return FileKind::folder;
  return n->inode ? FileKind::file : FileKind::other;
}

// Injected faults are tested before the node is looked up, so they fire even where nothing stands.
std::uint64_t FakeFileSystem::file_size(const std::string& given) {
  const std::string path = path_as_written(given);
  check(FsOp::look, path, EACCES);
  check(FsOp::size, path, EIO);
  const Node* n = find(path);
  if (n == nullptr) raise_missing("file size", path);
  if (n->folder) raise("file size", path, EISDIR);
  if (!n->inode) throw FileError("file size", path, make_error_code(FileFault::not_regular));
  return n->inode->bytes.size();
}

FileState FakeFileSystem::state(const std::string& given) {
  const std::string path = path_as_written(given);
  check(FsOp::look, path, EACCES);
  check(FsOp::size, path, EIO);
  const Node* n = find(path);
  if (n == nullptr) raise_missing("get size", path);
  // A folder ends up here as well, so it gives not_regular, where file_size gives EISDIR.
  if (!n->inode) throw FileError("get size", path, make_error_code(FileFault::not_regular));
  return state_of(*n->inode);
}

void FakeFileSystem::create_folders(const std::string& given) {
  const std::string path = path_as_written(given);
  check(FsOp::mkdir, path, EACCES);
  // Every ancestor, from the top down, must be a folder or free.
  std::vector<std::string> chain;
  for (std::string p = path; !p.empty() && !is_root(p); p = parent_of(p)) {
    chain.push_back(p);
    if (parent_of(p) == p) break;
  }
  std::reverse(chain.begin(), chain.end());
  // The whole chain is tested before anything is created, so a failure leaves no new folders
  // behind. A file at "/a/b" gives EEXIST when "/a/b" itself is asked for, and ENOTDIR when
  // "/a/b/c" is.
  for (const auto& p : chain) {
    const Node* n = find(p);
    if (n != nullptr && !n->folder) raise("create folder", path, p == path ? EEXIST : ENOTDIR);
  }
  for (const auto& p : chain) {
    if (find(p) == nullptr) nodes_[key_of(p)] = Node{p, true, nullptr, next_order_++};
  }
}

std::unique_ptr<InputFile> FakeFileSystem::open_read(const std::string& given) {
  const std::string path = path_as_written(given);
  check(FsOp::look, path, EACCES);
  check(FsOp::open, path, EACCES);
  const Node* n = find(path);
  if (n == nullptr) raise_missing("open for reading", path);
  if (n->folder) raise("open for reading", path, EISDIR);
  if (!n->inode) throw FileError("open for reading", path, make_error_code(FileFault::not_regular));
  // Only opens that succeed are recorded, so a refused one leaves no trace in reads_.
  reads_.push_back(path);
  // The read fault is fixed here for the life of the handle; adding or clearing faults later does
  // not affect it.
  const Failure* f = failure_for(FsOp::read, path);
  return std::make_unique<FakeInput>(path, n->inode, f ? &f->after_bytes : nullptr);
}

// `path` must already have gone through path_as_written. With `truncate` false anything at the
// path, even a folder, gives EEXIST; with it true only a regular file may be there, and it is
// emptied.
std::unique_ptr<OutputFile> FakeFileSystem::open_write(const std::string& path, bool truncate,
                                                       const char* op) {
  check(FsOp::create, path, EACCES);
  require_parent_folder(path, op);
  auto it = nodes_.find(key_of(path));
  std::shared_ptr<Inode> inode;
  if (it != nodes_.end()) {
    if (!truncate) raise(op, path, EEXIST);
    if (it->second.folder) raise(op, path, EISDIR);
    if (!it->second.inode) raise(op, path, EACCES);
    // Truncating keeps the inode, so its number stays the same and handles already open see the
    // file become empty.
    inode = it->second.inode;
    inode->bytes.clear();
    inode->changed(++clock_);
  } else {
    inode = new_inode("");
    // The name exists from the moment of opening, before any byte is written, so a file whose
    // write fails remains until it is removed.
    nodes_[key_of(path)] = Node{path, false, inode, next_order_++};
  }
  writes_.push_back(path);
  const Failure* f = failure_for(FsOp::write, path);
  return std::make_unique<FakeOutput>(*this, path, inode, f ? &f->after_bytes : nullptr);
}

std::unique_ptr<OutputFile> FakeFileSystem::create_new(const std::string& given) {
  const std::string path = path_as_written(given);
  return open_write(path, false, "create");
}

std::unique_ptr<OutputFile> FakeFileSystem::create_or_truncate(const std::string& given) {
  const std::string path = path_as_written(given);
  return open_write(path, true, "open for writing");
}

void FakeFileSystem::rename_no_replace(const std::string& given_from,
                                       const std::string& given_to) {
  const std::string from = path_as_written(given_from);
  const std::string to = path_as_written(given_to);
  // A fault on either end stops the move, so a test can block the source or the target.
  check(FsOp::rename, from, EACCES);
  check(FsOp::rename, to, EACCES);
  auto it = nodes_.find(key_of(from));
  if (it == nodes_.end()) raise_missing("rename", from);
  if (it->second.folder) raise("rename", from, EISDIR);
  // Names are compared by key, so on a Windows path a change of letter case alone, "C:\a" to
  // "C:\A", is refused as well.
  if (kind(to) != FileKind::none) raise("rename", to, EEXIST);
  require_parent_folder(to, "rename");
  // The inode moves along, so number, time and version survive the rename. The node must be built
  // before the erase, which ends the life of what `it` points to.
  Node moved{to, false, it->second.inode, next_order_++};
  nodes_.erase(it);
  nodes_[key_of(to)] = std::move(moved);
  renames_.emplace_back(from, to);
}

// Special entries can be removed too; folders cannot. Only the name goes: the bytes last as long
// as a handle holds the inode.
void FakeFileSystem::remove_file(const std::string& given) {
  const std::string path = path_as_written(given);
  check(FsOp::remove, path, EACCES);
  auto it = nodes_.find(key_of(path));
  if (it == nodes_.end()) raise_missing("remove", path);
  if (it->second.folder) raise("remove", path, EISDIR);
  nodes_.erase(it);
  removes_.push_back(path);
}

std::optional<FileState> FakeFileSystem::remove_unchanged(const std::string& given,
                                                          const FileState& expected) {
  const std::string path = path_as_written(given);
  check(FsOp::look, path, EACCES);
  const Node* n = find(path);
  if (n == nullptr) raise_missing("remove", path);
  if (!n->inode) throw FileError("remove", path, make_error_code(FileFault::not_regular));
  // The comparison comes before the remove fault is tested in remove_file, so a file that has
  // changed is reported as changed even when its removal would fail.
  if (!unchanged(expected, state_of(*n->inode))) {
    throw FileError("remove", path, make_error_code(FileFault::changed));
  }
  remove_file(path);
  return std::nullopt;  // no other name leads to a fake file
}

std::vector<FolderEntry> FakeFileSystem::list_folder(const std::string& given) {
  const std::string path = path_as_written(given);
  check(FsOp::list, path, EACCES);
  if (!is_root(path)) {
    const Node* n = find(path);
    if (n == nullptr) raise_missing("list folder", path);
    if (!n->folder) raise("list folder", path, ENOTDIR);
  }
  const std::string key = key_of(path);
  std::vector<const Node*> children;
  for (const auto& [k, n] : nodes_) {
    // Comparing the parent's key picks direct children only: for "/a" it takes "/a/b" but not
    // "/a/b/c".
    if (key_of(parent_of(n.path)) == key) children.push_back(&n);
  }
  // Entries come in order of creation, not by name, so a caller that needs sorted names has to
  // sort them itself.
  std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->order < b->order; });
  std::vector<FolderEntry> entries;
  for (const Node* n : children) {
    const FileKind k = n->folder ? FileKind::folder : n->inode ? FileKind::file : FileKind::other;
    entries.push_back({base_name(n->path, style_of(n->path)), k, false});
  }
  return entries;
}

}  // namespace dedup::testing
