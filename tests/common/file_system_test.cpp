// RealFileSystem on a real disk: refusals, faults only a disk shows, links and the kernel copy.
#include "common/file_system.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/file_system_detail.h"
#include "common/wide_text.h"
#include "tests/support/links.h"
#include "tests/support/temp_dir.h"

namespace dedup {
namespace {

// Byte i is (i * 7919 + i / 251) mod 256, so bytes 0, 1 and 2 are 0, 239 and 222. The product
// alone would repeat every 256 bytes; i / 251 breaks that, so byte 256 is 1 where byte 0 is 0. A
// block copied twice, left out or put 4096 bytes off therefore shows as a difference, which a
// constant filler would hide.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

// Runs `op`, which must throw FileError, and returns the error.
template <typename Op>
FileError expect_file_error(Op op) {
  // An exception of another type is not caught here: it leaves through the caller, and gtest
  // reports the test as failed.
  try {
    op();
  } catch (const FileError& e) {
    return e;
  }
  ADD_FAILURE() << "no FileError";
  // The failure is already recorded and does not stop the test, so the caller gets an error with
  // an empty code, which its own checks on code and path can still look at.
  return FileError("none", "", {});
}

// gtest makes a new fixture object for each test, so no test sees another's files through dir_.
// fs_ is declared after dir_ and is thus destroyed before it.
class RealFileSystemTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  RealFileSystem fs_;
};

TEST_F(RealFileSystemTest, ErrorTextNamesTheOperationTheSystemReasonAndThePath) {
  // A name outside ASCII, so that the path has to come through the system call and into the
  // message unchanged on either platform.
  const std::string path = dir_.at("无.txt");
  const FileError e = expect_file_error([&] { fs_.open_read(path); });
#ifdef _WIN32
  // Windows' own text, in the user's language: it must come as UTF-8 and on one line.
  const std::string reason = e.code().message();
  EXPECT_TRUE(utf16_of(reason).has_value()) << reason;
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
#else
  // Written out rather than taken from e.code().message(), so that the text is held against
  // something independent of the error object.
  const std::string reason = "No such file or directory";
#endif
  EXPECT_EQ(std::string(e.what()), "open for reading: " + reason + ": '" + path + "'");
  EXPECT_EQ(e.path(), path);
  EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
}

TEST_F(RealFileSystemTest, CreateNewRefusesAnExistingFile) {
  const std::string path = dir_.write("a.txt", "old");
  const FileError e = expect_file_error([&] { fs_.create_new(path); });
  EXPECT_EQ(e.code(), std::errc::file_exists);
  EXPECT_EQ(e.path(), path);
  EXPECT_EQ(dir_.read("a.txt"), "old");

  // The counterpart that does accept a taken name: the same path, refused just above, is now
  // opened and its content replaced.
  auto out = fs_.create_or_truncate(path);
  out->write("new", 3);
  out->close();
  EXPECT_EQ(dir_.read("a.txt"), "new");
}

TEST_F(RealFileSystemTest, RenameNoReplaceRefusesToOverwrite) {
  const std::string from = dir_.write("from.txt", "from");
  const std::string to = dir_.write("to.txt", "to");
  const FileError e = expect_file_error([&] { fs_.rename_no_replace(from, to); });
  EXPECT_EQ(e.code(), std::errc::file_exists);
  // The error names the destination, since that is the name that was taken; the source is still in
  // place, as the next checks show.
  EXPECT_EQ(e.path(), to);
  EXPECT_EQ(dir_.read("from.txt"), "from");
  EXPECT_EQ(dir_.read("to.txt"), "to");

  fs_.rename_no_replace(from, dir_.at("free.txt"));
  EXPECT_EQ(fs_.kind(from), FileKind::none);
  EXPECT_EQ(dir_.read("free.txt"), "from");
}

TEST_F(RealFileSystemTest, AFileWhereAFolderMustBeIsNotADirectory) {
  dir_.write("f", "x");
  const std::string folder = dir_.at("f/sub/deeper");
  const FileError e = expect_file_error([&] { fs_.create_folders(folder); });
  EXPECT_EQ(e.code(), std::errc::not_a_directory);
  // The path reported is the whole folder asked for, not "f", the part of it that stood in the
  // way.
  EXPECT_EQ(e.path(), folder);
  EXPECT_NE(std::string(e.what()).find(folder), std::string::npos);

  const FileError e2 = expect_file_error([&] { fs_.create_new(dir_.at("f/x.txt")); });
  EXPECT_EQ(e2.code(), std::errc::not_a_directory);
  EXPECT_EQ(fs_.kind(dir_.at("f/x.txt")), FileKind::none);
}

TEST_F(RealFileSystemTest, CreateFoldersMakesParentsAndAcceptsAnExistingFolder) {
  const std::string folder = dir_.at("a/b/c");
  fs_.create_folders(folder);
  // The second call finds every folder there already and must succeed without an error.
  fs_.create_folders(folder);
  EXPECT_EQ(fs_.kind(folder), FileKind::folder);
}

TEST_F(RealFileSystemTest, OpenReadRefusesAFolder) {
  const FileError e = expect_file_error([&] { fs_.open_read(dir_.path()); });
  EXPECT_EQ(e.code(), std::errc::is_a_directory);
}

// The portable default on the real disk, to hold it to what RealFileSystem answers itself.
class DefaultOpenRegular : public RealFileSystem {
 public:
  // The qualified name calls the base version directly; a plain call would come back here and
  // recurse without end. All other operations stay RealFileSystem's, so the portable algorithm
  // runs against the real disk.
  std::optional<OpenedRegularFile> open_regular(const std::string& path) override {
    return FileSystem::open_regular(path);
  }
};

TEST_F(RealFileSystemTest, OpenRegularOpensRegularFilesOnlyAndNeverWaitsOnAFifo) {
  const std::string file = dir_.write("f.txt", "12345");
  std::vector<std::string> regular{file};
  // Where the system makes no links the test goes on with the plain file alone, rather than being
  // skipped.
  if (testing::make_link(file, dir_.at("link.txt"))) regular.push_back(dir_.at("link.txt"));
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(dir_.at("pipe.txt").c_str(), 0600), 0);  // opening it to read would hang
#endif
  DefaultOpenRegular portable;
  // Both file systems must give the same answers to the same paths. The casts give the two list
  // elements one common type, which the loop needs.
  for (FileSystem* fs : {static_cast<FileSystem*>(&fs_), static_cast<FileSystem*>(&portable)}) {
    for (const std::string& path : regular) {
      SCOPED_TRACE(path);
      const auto opened = fs->open_regular(path);
      ASSERT_TRUE(opened.has_value());
      // Through the link too it is 5, the size of the target and not of the link itself.
      EXPECT_EQ(opened->size_hint, 5u);
      char bytes[8];
      // The buffer has room for 8 bytes, so a result of 5 shows that the whole file came and
      // nothing more.
      EXPECT_EQ(opened->in->read(bytes, sizeof bytes), 5u);
      EXPECT_EQ(std::string(bytes, 5), "12345");
    }
    // Something that stands there but is no regular file gives an empty result, not an error; a
    // path where nothing stands throws, as checked at the end of the loop.
    EXPECT_EQ(fs->open_regular(dir_.path()), std::nullopt);
#ifndef _WIN32
    EXPECT_EQ(fs->open_regular(dir_.at("pipe.txt")), std::nullopt);
    EXPECT_EQ(fs->open_regular("/dev/null"), std::nullopt);
#endif
    EXPECT_EQ(expect_file_error([&] { fs->open_regular(dir_.at("missing.txt")); }).code(),
              std::errc::no_such_file_or_directory);
  }
}

// Fifos, devices, hard links and other processes holding files: POSIX here; the Windows cases
// are in file_system_win_test.cpp.
#ifndef _WIN32
TEST_F(RealFileSystemTest, OpenReadAndStateTakeRegularFilesOnlyAndNeverWait) {
  ASSERT_EQ(::mkfifo(dir_.at("pipe.txt").c_str(), 0600), 0);  // a plain open would hang
  // /dev/zero opens at once but has no end, so it must be refused by its kind and not by waiting
  // or reading.
  for (const std::string& path : {dir_.at("pipe.txt"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(expect_file_error([&] { fs_.open_read(path); }).code(), FileFault::not_regular);
    EXPECT_EQ(expect_file_error([&] { fs_.state(path); }).code(), FileFault::not_regular);
  }
  const std::string file = dir_.write("f.txt", "12345");
  const FileState before = fs_.state(file);
  EXPECT_EQ(before.size, 5u);
  // The state seen through an open file must agree with the one looked up by path, as callers
  // compare one with the other.
  EXPECT_TRUE(unchanged(before, fs_.open_read(file)->state()));
  dir_.write("f.txt", "54321");  // the same size, rewritten in place
  // Both contents are 5 bytes long, so the size cannot tell them apart: the rewrite has to show in
  // another part of the state, while the file's identity stays the same.
  EXPECT_FALSE(unchanged(before, fs_.state(file)));
  EXPECT_TRUE(same_file(before, fs_.state(file)));
}

// What remove_unchanged does with each kind of thing at a path, and with a file that changed.
TEST_F(RealFileSystemTest, RemoveUnchangedRemovesOnlyTheFileThatWasCompared) {
  namespace fs = std::filesystem;
  const std::string target = dir_.write("target.txt", "abc");
  // This state is also handed in for link.txt below. A link is compared by what it leads to, so
  // the target's state fits it, yet what is removed is the link.
  const FileState target_state = fs_.state(target);
  fs::create_symlink(target, dir_.at("link.txt"));
  fs::create_symlink(dir_.at("gone.txt"), dir_.at("dangling.txt"));
  ASSERT_EQ(::mkfifo(dir_.at("pipe.txt").c_str(), 0600), 0);

  // A link goes, its target stays.
  EXPECT_EQ(fs_.remove_unchanged(dir_.at("link.txt"), target_state), std::nullopt);
  EXPECT_FALSE(fs::is_symlink(dir_.at("link.txt")));
  EXPECT_EQ(dir_.read("target.txt"), "abc");

  struct Refusal {
    std::string path;
    std::error_code code;
  };
  // Each of these is refused for what stands at the path, whatever state is passed in. A link that
  // leads nowhere has its own code, apart from a name that is not there at all.
  const Refusal refusals[] = {
      {dir_.at("missing.txt"), std::make_error_code(std::errc::no_such_file_or_directory)},
      {dir_.at("dangling.txt"), FileFault::dangling_link},
      {dir_.at("pipe.txt"), FileFault::not_regular},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(expect_file_error([&] { fs_.remove_unchanged(r.path, target_state); }).code(),
              r.code);
  }
  EXPECT_TRUE(fs::is_symlink(dir_.at("dangling.txt")));
  EXPECT_TRUE(fs::is_fifo(dir_.at("pipe.txt")));

  // Rewritten in place, or replaced by a new file under the same name: both stay as they are.
  const std::string edited = dir_.write("edited.txt", "v1");
  // The state is noted while the file holds "v1"; "v2" has the same length, so a comparison by
  // size would let the removal through.
  const FileState edited_state = fs_.state(edited);
  dir_.write("edited.txt", "v2");
  const std::string replaced = dir_.write("replaced.txt", "v1");
  const FileState replaced_state = fs_.state(replaced);
  // The new file is made while the old one still stands, so the two cannot share an identity; the
  // rename then puts it under the old name.
  dir_.write("replaced.new", "v2");
  fs::rename(dir_.at("replaced.new"), replaced);
  // The first element spells out std::pair to fix the list's type; the second, a bare brace, takes
  // it over.
  for (const auto& [path, state] : {std::pair{edited, edited_state}, {replaced, replaced_state}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(expect_file_error([&] { fs_.remove_unchanged(path, state); }).code(),
              FileFault::changed);
    // dir_.read() takes a name relative to the test folder, so the full path is cut back to its
    // last part.
    EXPECT_EQ(dir_.read(fs::path(path).filename().string()), "v2");
  }
  // Nothing was left behind under a private name.
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    // The files made by this test all have names without a leading dot, so one that starts with a
    // dot would be left over from a refused or finished removal.
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
  // The state noted at the start still fits: neither removing the link nor the refused attempts
  // touched the target.
  EXPECT_EQ(fs_.remove_unchanged(target, target_state), std::nullopt);
  EXPECT_FALSE(fs::exists(target));
}

// A file another program holds open is not removed: that program may still write to it.
TEST_F(RealFileSystemTest, RemoveUnchangedRefusesAFileHeldOpenByAnotherProgram) {
  const std::string path = dir_.write("open.txt", "abc");
  const FileState state = fs_.state(path);
  // The child writes a byte into this pipe once it has tried to open the file. Without that signal
  // the parent could try the removal before the file is held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    (void)!::write(ready[1], "x", 1);
    ::pause();  // holds the file open until killed
    ::_exit(fd >= 0 ? 0 : 1);
  }
  char c;
  // Blocks until the child's byte arrives, and so until its open() has returned.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(expect_file_error([&] { fs_.remove_unchanged(path, state); }).code(),
            FileFault::in_use);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // waitpid() has returned by now, so the child is gone and its descriptor closed. It wrote
  // nothing, so the state noted at the start still fits for the second attempt.
  EXPECT_EQ(dir_.read("open.txt"), "abc");
  // Once the other program has let go, the file goes.
  EXPECT_EQ(fs_.remove_unchanged(path, state), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A copy starts only once no other program has the file open for writing (a save in place can
// rest half written), and keeps later writers waiting until it has read the file.
TEST_F(RealFileSystemTest, KeepWritersOutWaitsForNoWriterAndHoldsLaterOnesOff) {
  const std::string path = dir_.write("saved.txt", "abc");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    (void)!::write(ready[1], "x", 1);
    ::pause();  // holds the file open for writing until killed
    ::_exit(fd >= 0 ? 0 : 1);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The opened file is a temporary inside the lambda, so it is closed again as the error leaves
  // and does not get in the way of what follows.
  EXPECT_EQ(expect_file_error([&] { fs_.open_read(path)->keep_writers_out(); }).code(),
            FileFault::in_use);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  // With no writer left, the copy may start; a save that comes meanwhile waits for it. The saver
  // is forked before the file is opened here, so that it holds no descriptor of ours.
  int go[2];
  // The saver blocks on this pipe until the parent has the file open with writers kept out, which
  // fixes the order of the two processes.
  ASSERT_EQ(::pipe(go), 0);
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    ::_exit(::read(go[0], &c, 1) == 1 && [&] {
      // O_TRUNC empties the file as soon as the open goes through, so "abc" read later by the
      // parent shows that this open was still waiting. The child exits with 0 only if the go byte
      // came, the open succeeded and all 3 bytes were written.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      return fd >= 0 && ::write(fd, "new", 3) == 3;
    }() ? 0 : 1);
  }
  auto in = fs_.open_read(path);
  // Must come before the go byte: a saver let loose earlier could truncate the file before it is
  // held.
  in->keep_writers_out();
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  // Gives the saver time to reach its open() while the file is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  char bytes[8] = {};
  // The read runs while the constructor's arguments are evaluated, so bytes is filled before the
  // string is built from it.
  EXPECT_EQ(std::string(bytes, in->read(bytes, sizeof bytes)), "abc");
  in.reset();  // closing lets the save go on
  int status = 0;
  ::waitpid(saver, &status, 0);
  // A status of 0 means a normal exit with code 0: the delayed save went through in full and was
  // not turned away.
  EXPECT_EQ(status, 0);
  for (const int fd : {go[0], go[1]}) ::close(fd);
  EXPECT_EQ(dir_.read("saved.txt"), "new");
  ::close(ready[0]);
  ::close(ready[1]);
}

// Removing one name of a file that has others tells the state it leaves the file in, which the
// other names then show.
TEST_F(RealFileSystemTest, RemoveUnchangedTellsTheStateAHardLinkIsLeftIn) {
  const std::string a = dir_.write("a.txt", "abc");
  std::filesystem::create_hard_link(a, dir_.at("b.txt"));
  // Taken after the second name was made, so that it already counts both names.
  const FileState before = fs_.state(a);
  const std::optional<FileState> after = fs_.remove_unchanged(a, before);
  // A state comes back because another name is left; when the last name goes the result is empty.
  // The assertion has to stop the test here, as the next line dereferences it.
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(unchanged(*after, fs_.state(dir_.at("b.txt"))));
  EXPECT_EQ(dir_.read("b.txt"), "abc");
}

#endif  // _WIN32

TEST_F(RealFileSystemTest, RemoveFileRemovesFilesOnly) {
  const std::string path = dir_.write("a.txt", "a");
  fs_.remove_file(path);
  EXPECT_EQ(fs_.kind(path), FileKind::none);
  EXPECT_EQ(expect_file_error([&] { fs_.remove_file(path); }).code(),
            std::errc::no_such_file_or_directory);
  fs_.create_folders(dir_.at("sub"));
  // The error's code is left unchecked; what counts is that the call throws and the folder is
  // still there.
  expect_file_error([&] { fs_.remove_file(dir_.at("sub")); });
  EXPECT_EQ(fs_.kind(dir_.at("sub")), FileKind::folder);
}

TEST_F(RealFileSystemTest, KindFollowsLinksAndNeverThrows) {
  const std::string file = dir_.write("f.txt", "12345");
  // "self" leads back to the folder that holds it. The third argument is true for the links that
  // lead to folders, a difference Windows makes when a link is created.
  if (!testing::make_link(dir_.at("missing"), dir_.at("dangling")) ||
      !testing::make_link(dir_.path(), dir_.at("self"), true))
    GTEST_SKIP() << "this system makes no symbolic links";
  EXPECT_EQ(fs_.kind(file), FileKind::file);
  EXPECT_EQ(fs_.kind(dir_.path()), FileKind::folder);
  EXPECT_EQ(fs_.kind(dir_.at("self")), FileKind::folder);
  // A link that leads nowhere counts as nothing there, the same answer as for a path through a
  // file or an empty path.
  EXPECT_EQ(fs_.kind(dir_.at("dangling")), FileKind::none);
  EXPECT_EQ(fs_.kind(dir_.at("f.txt/x")), FileKind::none);
  EXPECT_EQ(fs_.kind(""), FileKind::none);
#ifndef _WIN32
  EXPECT_EQ(fs_.kind("/dev/null"), FileKind::other);
#endif
  EXPECT_EQ(fs_.file_size(file), 5u);
  // Unlike kind(), file_size() throws here, and the error carries the link's path as it was asked
  // for, not that of the missing target.
  EXPECT_EQ(expect_file_error([&] { fs_.file_size(dir_.at("dangling")); }).path(),
            dir_.at("dangling"));
}

TEST_F(RealFileSystemTest, ListFolderMarksLinksAndFollowsThem) {
  dir_.write("d/a.txt", "a");
  fs_.create_folders(dir_.at("d/sub"));
  if (!testing::make_link(dir_.at("d/sub"), dir_.at("d/to_sub"), true) ||
      !testing::make_link(dir_.at("d/a.txt"), dir_.at("d/to_a")) ||
      !testing::make_link(dir_.at("d/none"), dir_.at("d/dangling")))
    GTEST_SKIP() << "this system makes no symbolic links";

  auto entries = fs_.list_folder(dir_.at("d"));
  // The order of a listing is not relied on; sorting by name lets it be compared row by row with
  // the table below.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
  struct Want {
    const char* name;
    FileKind kind;
    bool is_link;
  };
  // The kind is that of what a link leads to, while is_link tells about the entry itself. So the
  // dangling link is still listed, with kind none. The rows stand in byte order of their names,
  // matching the sort above.
  const Want want[] = {{"a.txt", FileKind::file, false},
                       {"dangling", FileKind::none, true},
                       {"sub", FileKind::folder, false},
                       {"to_a", FileKind::file, true},
                       {"to_sub", FileKind::folder, true}};
  // Must stop the test on a mismatch, since the loop indexes want by the number of entries.
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].kind, want[i].kind);
    EXPECT_EQ(entries[i].is_link, want[i].is_link);
  }
  EXPECT_EQ(expect_file_error([&] { fs_.list_folder(dir_.at("d/a.txt")); }).code(),
            std::errc::not_a_directory);
}

// The ways a staged file reaches the disk: the real file system's own, the portable temporary
// name the base class gives (what a disk without unnamed files gets), and, for an empty file only,
// the real file system's own empty one.
enum class Route { own, temporary_name, own_empty };

// Gives the tests one call for all routes. The qualified call for temporary_name picks the base
// class's version on the same object, skipping the override, so the portable way is run even on a
// disk that has a better one.
std::unique_ptr<StagedFile> stage(RealFileSystem& fs, Route route, const std::string& dst) {
  switch (route) {
    case Route::own:
      return fs.create_staged(dst);
    case Route::temporary_name:
      return fs.FileSystem::create_staged(dst);
    case Route::own_empty:
      return fs.create_staged_empty(dst);
  }
  // No enumerator gets here; the return is for the compiler, which cannot take the switch to be
  // complete.
  return nullptr;
}

const char* route_name(Route route) {
  switch (route) {
    case Route::own:
      return "own";
    case Route::temporary_name:
      return "temporary name";
    case Route::own_empty:
      return "own empty";
  }
  return "?";
}

// Tests compare this whole list before and after an operation, so a leftover is noticed under
// whatever name it has. Sorting makes two lists of the same folder equal.
std::vector<std::string> sorted_names(FileSystem& fs, const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs.list_folder(folder)) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RealFileSystemTest, AStagedFileAppearsOnlyWhenPublishedAndLeavesNothingOtherwise) {
  std::string name;
  for (int i = 0; i < 83; ++i) name += "长";  // 249 bytes: no room for a temporary suffix
  // Now 253 bytes, where Linux file systems commonly allow 255 for a name. Appending a suffix to
  // the destination's name would fail, so a temporary name has to be made another way.
  name += ".txt";
  const std::string folder = dir_.at("out");
  const std::string dst = folder + "/" + name;
  fs_.create_folders(folder);
  for (Route route : {Route::own, Route::temporary_name}) {
    SCOPED_TRACE(route_name(route));
    // Dropping must discard the file both while it is still being written and after close();
    // closing is not publishing.
    for (bool closed : {false, true}) {
      auto dropped = stage(fs_, route, dst);
      dropped->write("partial", 7);
      if (closed) dropped->close();
      dropped.reset();
      EXPECT_TRUE(sorted_names(fs_, folder).empty());
    }

    auto staged = stage(fs_, route, dst);
    staged->write("complete", 8);
    EXPECT_EQ(fs_.kind(dst), FileKind::none);
    staged->publish();
    // The second call must do nothing; in particular it must not fail because the name is now
    // taken, by the file itself.
    staged->publish();
    EXPECT_EQ(expect_file_error([&] { staged->write("x", 1); }).code(),
              std::errc::bad_file_descriptor);
    staged.reset();
    // Exactly one name: the published file, with no temporary one beside it.
    EXPECT_EQ(sorted_names(fs_, folder), std::vector<std::string>{name});
    EXPECT_EQ(dir_.read("out/" + name), "complete");

    // Published files get the permissions of any new file.
    fs_.create_new(dir_.at("plain.txt"))->close();
    // Compared with a file made by create_new() rather than with fixed bits, as the umask of
    // whoever runs the tests decides them.
    EXPECT_EQ(std::filesystem::status(detail::fs_path(dst)).permissions(),
              std::filesystem::status(dir_.at("plain.txt")).permissions());
    // Both names must be free again for the next route: publishing and create_new() each refuse a
    // name that is taken.
    fs_.remove_file(dst);
    fs_.remove_file(dir_.at("plain.txt"));
  }
}

// How finely the disk keeps a modification time: Windows counts 100 ns steps.
#ifdef _WIN32
constexpr std::int64_t kTimeStep = 100;
#else
constexpr std::int64_t kTimeStep = 1;
#endif

// A modification time long past, with a fraction of a second that the disk keeps.
std::int64_t time_long_ago(RealFileSystem& fs, const std::string& probe) {
  // The time of a fresh file serves as the present, so the result follows the clock the disk
  // itself goes by.
  fs.create_new(probe)->close();
  const std::int64_t now = fs.state(probe).modified_ns;
  fs.remove_file(probe);
  constexpr std::int64_t day = std::int64_t{86400} * 1000000000;
  // Goes back to midnight UTC 400 days before today and adds a fraction. With today as day 20000
  // that is 19600 * 86400 = 1693440000 s, plus .123456789 s, or .123456700 s where the disk counts
  // in 100 ns steps.
  return (now / day - 400) * day + 123456700 + (kTimeStep == 1 ? 89 : 0);
}

TEST_F(RealFileSystemTest, AStagedFileAppearsWithTheModificationTimeItWasGiven) {
  const std::int64_t long_ago = time_long_ago(fs_, dir_.at("probe"));
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t modified_ns;
  };
  // The times differ by a few steps, 5 later and 7 earlier, so rounding to anything coarser shows.
  // The time before 1970 is -86399000000001 ns: seconds -86400 and nanoseconds 999999999. A
  // division that rounds toward zero would give -86399 and -1, which is no valid fraction.
  std::vector<Case> cases = {
      {"short", "complete", long_ago},
      {"empty", "", long_ago + 5 * kTimeStep},
      {"long", pattern(1048576 + 4099), long_ago - 7 * kTimeStep},
  };
#ifndef _WIN32
  // Before 1970 the seconds count back and the fraction still forward.
  cases.push_back({"before 1970", "old", -86400 * std::int64_t{1000000000} + 999999999});
#endif
  for (Route route : {Route::own, Route::temporary_name, Route::own_empty}) {
    for (const Case& c : cases) {
      // The empty file's own route takes no content, so only the cases without bytes apply to it.
      if (route == Route::own_empty && !c.bytes.empty()) continue;
      SCOPED_TRACE(std::string(route_name(route)) + ", " + c.what);
      const std::string dst = dir_.at("dated.txt");
      auto staged = stage(fs_, route, dst);
      if (!c.bytes.empty()) staged->write(c.bytes.data(), c.bytes.size());
      // Set after the writes, since a write moves the modification time to the present, and before
      // publishing, so that the name appears with the right date from the start.
      staged->set_modified(c.modified_ns);
      staged->publish();
      staged.reset();
      EXPECT_TRUE(dir_.read("dated.txt") == c.bytes);
      // With a step of 1 the times must be equal; with a step of 100 they may differ by up to 99
      // ns.
      EXPECT_LT(std::llabs(fs_.state(dst).modified_ns - c.modified_ns), kTimeStep);
#ifndef _WIN32
      struct stat st;
      ASSERT_EQ(::stat(dst.c_str(), &st), 0);
      EXPECT_NE(st.st_atim.tv_sec, st.st_mtim.tv_sec);  // the access time is not the one given
#endif
      fs_.remove_file(dst);
    }
  }
}

TEST_F(RealFileSystemTest, AnEmptyDatedStagedFileLandsWholeButNeverOverAnything) {
  dir_.write("out/file.txt", "earlier");
  fs_.create_folders(dir_.at("out/folder"));
  std::vector<std::string> taken{"file.txt", "folder"};
  // The dangling link is tried only where links can be made. It counts as a taken name although
  // kind() answers none for it.
  if (testing::make_link(dir_.at("out/nowhere"), dir_.at("out/dangling"))) taken.push_back("dangling");
  fs_.create_new(dir_.at("plain.txt"))->close();
  const std::int64_t long_ago = time_long_ago(fs_, dir_.at("probe"));
  for (Route route : {Route::own, Route::temporary_name, Route::own_empty}) {
    SCOPED_TRACE(route_name(route));
    // Runs all the steps in one, so a refusal may come from staging, dating or publishing; the
    // routes need not agree on which.
    const auto create_empty = [&](const std::string& dst) {
      auto staged = stage(fs_, route, dst);
      staged->set_modified(long_ago);
      staged->publish();
    };
    const std::string dst = dir_.at("out/new.txt");
    create_empty(dst);
    EXPECT_EQ(fs_.kind(dst), FileKind::file);
    // The names that were there plus the new one: with the link made, 3 + 1 = 4.
    EXPECT_EQ(sorted_names(fs_, dir_.at("out")).size(), taken.size() + 1);  // nothing beside it
    EXPECT_EQ(dir_.read("out/new.txt"), "");
    EXPECT_LT(std::llabs(fs_.state(dst).modified_ns - long_ago), kTimeStep);
    EXPECT_EQ(std::filesystem::status(detail::fs_path(dst)).permissions(),
              std::filesystem::status(dir_.at("plain.txt")).permissions());
    fs_.remove_file(dst);

    const std::vector<std::string> before = sorted_names(fs_, dir_.at("out"));
    for (const std::string& name : taken) {
      SCOPED_TRACE(name);
      const std::string onto = dir_.at("out/") + name;
      // The same error is wanted over a file, a folder and a link that leads nowhere, and it must
      // name the destination, not a temporary file.
      const FileError e = expect_file_error([&] { create_empty(onto); });
      EXPECT_EQ(e.code(), std::errc::file_exists);
      EXPECT_EQ(e.path(), onto);
      EXPECT_EQ(sorted_names(fs_, dir_.at("out")), before);
    }
    // Staging into a folder that is not there fails and does not make the folder, as the last
    // check of the test confirms.
    EXPECT_EQ(expect_file_error([&] { create_empty(dir_.at("missing/new.txt")); }).code(),
              std::errc::no_such_file_or_directory);
  }
  EXPECT_EQ(dir_.read("out/file.txt"), "earlier");
  // Had a file been created through the dangling link, it would have appeared at the link's
  // target.
  EXPECT_FALSE(std::filesystem::exists(dir_.at("out/nowhere")));
  EXPECT_FALSE(std::filesystem::exists(dir_.at("missing")));
}

TEST_F(RealFileSystemTest, PublishingNeverReplacesWhatStandsAtTheDestination) {
  dir_.write("out/file.txt", "earlier");
  fs_.create_folders(dir_.at("out/folder"));
  std::vector<std::string> taken{"file.txt", "folder"};
  if (testing::make_link(dir_.at("out/nowhere"), dir_.at("out/dangling"))) taken.push_back("dangling");
  const std::vector<std::string> before = sorted_names(fs_, dir_.at("out"));
  for (Route route : {Route::own, Route::temporary_name}) {
    for (const std::string& name : taken) {
      SCOPED_TRACE(std::string(route_name(route)) + " onto " + name);
      const std::string dst = dir_.at("out/") + name;
      // Staging for a taken name succeeds; only publish() is wrapped below, so the refusal has to
      // come from there.
      auto staged = stage(fs_, route, dst);
      staged->write("new", 3);
      const FileError e = expect_file_error([&] { staged->publish(); });
      EXPECT_EQ(e.code(), std::errc::file_exists);
      EXPECT_EQ(e.path(), dst);
      // Dropped before the folder is listed, since until then a staged file may still stand there
      // under a temporary name.
      staged.reset();
      EXPECT_EQ(sorted_names(fs_, dir_.at("out")), before);
    }
  }
  EXPECT_EQ(dir_.read("out/file.txt"), "earlier");
  const auto entries = fs_.list_folder(dir_.at("out"));
  // Both sides are true where the link could be made and false where it could not, so one check
  // serves both systems.
  EXPECT_EQ(std::any_of(entries.begin(), entries.end(),
                        [](const FolderEntry& e) { return e.name == "dangling" && e.is_link; }),
            taken.size() == 3);  // a link stays the link it was
  EXPECT_FALSE(std::filesystem::exists(dir_.at("out/nowhere")));
}

TEST_F(RealFileSystemTest, CopyContentIntoAStagedFileGivesTheSameBytes) {
  const std::string bytes = pattern(1048576 + 4099);
  const std::string src = dir_.write("src.bin", bytes);
  for (Route route : {Route::own, Route::temporary_name}) {
    SCOPED_TRACE(route_name(route));
    const std::string dst = dir_.at("out.bin");
    auto in = fs_.open_read(src);
    char head[3];
    // Moves the read position to 3, and the copy must go on from there. That leaves 1052675 - 3 =
    // 1052672 bytes, exactly 257 chunks of 4096, so the file ends on a chunk boundary.
    ASSERT_EQ(in->read(head, 3), 3u);
    auto staged = stage(fs_, route, dst);
    staged->write(head, 3);
    fs_.copy_content(*in, *staged, 4096);
    staged->publish();
    EXPECT_TRUE(dir_.read("out.bin") == bytes);
    fs_.remove_file(dst);
  }
}

// Counts what the process holds open, for comparing before and after. On Windows these are handles
// of every kind. On Linux the listing of /proc/self/fd itself holds a descriptor, which is in both
// counts and so cancels out.
std::size_t open_descriptors() {
#ifdef _WIN32
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return handles;
#else
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
#endif
}

TEST_F(RealFileSystemTest, FilesAreClosedOnEveryPath) {
  const std::string src = dir_.write("a.txt", "abc");
  // Every object made from here on must be gone by the second count, or its descriptor would be
  // counted as a leak.
  const std::size_t before = open_descriptors();
  {
    auto in = fs_.open_read(src);
    auto out = fs_.create_new(dir_.at("unclosed.txt"));
    out->write("xyz", 3);  // dropped without close(): closes quietly, keeps the bytes
    // Writes on from where out stands, so the file ends up as "xyz" followed by "abc", which the
    // last check reads back.
    fs_.copy_content(*in, *out, 4096);
  }
  expect_file_error([&] { fs_.open_read(dir_.path()); });
  expect_file_error([&] { fs_.list_folder(src); });
  fs_.list_folder(dir_.path());
  for (Route route : {Route::own, Route::temporary_name}) {
    auto published = stage(fs_, route, dir_.at("published.txt"));
    auto in = fs_.open_read(src);
    fs_.copy_content(*in, *published, 4096);
    published->publish();
    // The staged file is a temporary, dropped unpublished at the end of this statement.
    stage(fs_, route, dir_.at("dropped.txt"))->write("x", 1);
    // Covers three ways out in turn: a publish refused because src is taken, a staging that fails
    // for want of a folder, and above them the plain success.
    auto refused = stage(fs_, route, src);
    expect_file_error([&] { refused->publish(); });
    refused.reset();
    expect_file_error([&] { stage(fs_, route, dir_.at("none/x.txt")); });
    // The next route publishes under the same name, which must be free by then.
    fs_.remove_file(dir_.at("published.txt"));
  }
  auto closed = fs_.create_or_truncate(dir_.at("closed.txt"));
  closed->close();
  // Closing twice must be harmless: a second close of the same descriptor number could hit a file
  // opened since.
  closed->close();
  EXPECT_EQ(expect_file_error([&] { closed->write("x", 1); }).code(),
            std::errc::bad_file_descriptor);
  // Released before the count, so that the object's own end is covered too.
  closed.reset();
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(dir_.read("unclosed.txt"), "xyzabc");
}

TEST_F(RealFileSystemTest, CopyContentGivesTheSameBytesForEveryChunkAndRoute) {
  const std::string bytes = pattern(1048576 + 4099);
  const std::string src = dir_.write("src.bin", bytes);
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1048576}}) {
    // "kernel" takes RealFileSystem's own copy_content, the other turn the base class's loop,
    // picked by the qualified call. Both must give the same file.
    for (bool kernel : {true, false}) {
      SCOPED_TRACE(std::to_string(chunk) + (kernel ? " kernel" : " loop"));
      if (!kernel && chunk == 1)
        continue;  // a byte-per-call loop over a megabyte proves nothing more
      const std::string dst = dir_.at("dst.bin");
      {
        auto in = fs_.open_read(src);
        // Start mid-file: a copy takes the rest from where reading stopped.
        char head[3];
        // After these 3 bytes 1052672 are left: 257 full chunks of 4096, one chunk of 1048576 with
        // 4096 over, or 150381 chunks of 7 with 5 over. So both even and short last chunks occur.
        ASSERT_EQ(in->read(head, 3), 3u);
        auto out = fs_.create_new(dst);
        out->write(head, 3);
        if (kernel) {
          fs_.copy_content(*in, *out, chunk);
        } else {
          fs_.FileSystem::copy_content(*in, *out, chunk);
        }
        out->close();
      }
      // Read back after the block above has ended, when both files are closed.
      EXPECT_TRUE(dir_.read("dst.bin") == bytes);
      fs_.remove_file(dst);
    }
  }
}

TEST_F(RealFileSystemTest, TheBlockLoopCopiesSmallFilesInTinyChunks) {
  // 10007 is 1429 * 7 + 4, so with chunks of 7 the last read comes up short. The size is small
  // enough for the loop to go byte by byte, which the test above leaves out.
  const std::string bytes = pattern(10007);
  const std::string src = dir_.write("src.bin", bytes);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    auto in = fs_.open_read(src);
    auto out = fs_.create_or_truncate(dir_.at("dst.bin"));
    fs_.FileSystem::copy_content(*in, *out, chunk);
    out->close();
    EXPECT_TRUE(dir_.read("dst.bin") == bytes);
  }
}

// Faults made with a file-size limit and a change of user in a child process: POSIX only.
#ifndef _WIN32
// Exit codes of the child in WritesPastTheFileSizeLimitFailWithEfbig.
enum ChildResult { child_ok = 0, child_no_error = 10, child_wrong_error = 11, child_other = 12 };

// Runs in the limited child and gives its exit code. The error must name the file being written,
// also when copying, where the source is a second file that could be named by mistake.
int write_past_limit(const std::string& path, bool by_copy, const std::string& src) {
  try {
    RealFileSystem fs;
    auto out = fs.create_new(path);
    if (by_copy) {
      auto in = fs.open_read(src);
      fs.copy_content(*in, *out, 4096);
    } else {
      // Twice the limit of 4096 in one call: the first half fits, and the write must go on to meet
      // the error rather than pass the short count off as success.
      const std::string block(8192, 'x');
      out->write(block.data(), block.size());
    }
    out->close();
    return child_no_error;
  } catch (const FileError& e) {
    return e.code() == std::errc::file_too_large && e.path() == path ? child_ok : child_wrong_error;
  } catch (...) {
    return child_other;
  }
}

TEST_F(RealFileSystemTest, WritesPastTheFileSizeLimitFailWithEfbig) {
  // 20000 bytes are more than the limit, so a copy in chunks of 4096 fills the file exactly with
  // the first and fails on the second.
  const std::string src = dir_.write("big.bin", pattern(20000));
  for (bool by_copy : {false, true}) {
    SCOPED_TRACE(by_copy ? "copy_content" : "write");
    const std::string path = dir_.at(by_copy ? "copied.bin" : "written.bin");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Only the child is limited, so nothing needs restoring.
      ::signal(SIGXFSZ, SIG_IGN);
      // SIGXFSZ is ignored first because by default it ends the process; ignored, the write fails
      // with EFBIG instead, which is the error wanted. The child leaves by _exit(), so it does not
      // run the fixture's clean-up on the parent's folder.
      const rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(child_other);
      ::_exit(write_past_limit(path, by_copy, src));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), child_ok);
    // A file made by create_new() keeps what was written up to the limit, unlike a staged one.
    EXPECT_EQ(fs_.file_size(path), 4096u);
  }
}

// The staged counterpart of write_past_limit(). The staged file is declared inside the try block,
// so it is destroyed before a handler returns. That matters because the child then calls _exit(),
// which runs no destructors: the discarding has to have happened by then.
int stage_past_limit(Route route, const std::string& dst, bool by_copy, const std::string& src) {
  try {
    RealFileSystem fs;
    auto out = stage(fs, route, dst);
    if (by_copy) {
      auto in = fs.open_read(src);
      fs.copy_content(*in, *out, 4096);
    } else {
      const std::string block(8192, 'x');
      out->write(block.data(), block.size());
    }
    out->publish();
    return child_no_error;
  } catch (const FileError& e) {
    return e.code() == std::errc::file_too_large ? child_ok : child_wrong_error;
  } catch (...) {
    return child_other;
  }
}

// Files staged by one user and published by another (a process that dropped its privileges in
// between) cannot be linked in directly and go through /proc; publishing still refuses to replace.
TEST_F(RealFileSystemTest, FilesStagedBeforeDroppingPrivilegesArePublishedToo) {
  const std::string folder = dir_.at("out");
  fs_.create_folders(folder);
  dir_.write("out/taken.txt", "earlier");
  // The new user must be able to pass through the test folder to reach "out", and, by the next
  // line, to create names in "out".
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                std::filesystem::perms::others_exec);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  // A process that has given up its user cannot take it back, so this happens in a child.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::umask(0);  // a file the new user may read and write, so the kernel lets it link the file
    try {
      RealFileSystem fs;
      std::vector<std::unique_ptr<StagedFile>> staged;
      // All three are staged under the first user; the last is meant for a name that is already
      // taken and must be refused later.
      for (const char* name : {"new0.txt", "new1.txt", "taken.txt"}) {
        staged.push_back(fs.create_staged(folder + "/" + name));
        staged.back()->write("new", 3);
      }
      // The group goes first, as after setuid() the process may no longer change it. Both need
      // privileges such as root's; without them the child exits with 20 and the test fails.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
      ::prctl(PR_SET_DUMPABLE, 1);  // changing user hid /proc/self from the process itself
      // From here on the publishing user is not the one who created the files.
      staged[0]->publish();
      staged[1]->publish();
      try {
        staged[2]->publish();
        ::_exit(21);
      } catch (const FileError& e) {
        if (e.code() != std::errc::file_exists) ::_exit(22);
      }
    } catch (...) {
      ::_exit(23);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "20 no user change, 21 replaced, 22 other error, 23 failed";
  // The two published names and the one that was there before; the refused file left nothing
  // beside them.
  EXPECT_EQ(sorted_names(fs_, folder),
            (std::vector<std::string>{"new0.txt", "new1.txt", "taken.txt"}));
  EXPECT_EQ(dir_.read("out/new1.txt"), "new");
  EXPECT_EQ(dir_.read("out/taken.txt"), "earlier");
}

TEST_F(RealFileSystemTest, AStagedFileCutShortByTheFileSizeLimitLeavesNothing) {
  const std::string src = dir_.write("big.bin", pattern(20000));
  const std::string folder = dir_.at("out");
  fs_.create_folders(folder);
  // The route for empty files is left out, as this test is about content that does not fit.
  for (Route route : {Route::own, Route::temporary_name}) {
    for (bool by_copy : {false, true}) {
      SCOPED_TRACE(std::string(route_name(route)) + (by_copy ? " copy_content" : " write"));
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(child_other);
        ::_exit(stage_past_limit(route, folder + "/a.bin", by_copy, src));
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), child_ok);
      // Nothing of the 4096 bytes that did fit may remain, under the final name or a temporary
      // one.
      EXPECT_TRUE(sorted_names(fs_, folder).empty());
    }
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace dedup
