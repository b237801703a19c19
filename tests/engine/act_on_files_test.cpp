// Tests for the file actions: copies that never show a partial file, moves that never lose the
// source, deletions, and the mode table of a keeper's and a duplicate's actions.
#include "engine/act_on_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>

#include "common/errors.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

using testing::FakeFileSystem;
using testing::FsOp;

std::string random_bytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A keeper's action done at once, its rest included, as a run on one thread does it: in "move" a
// move, which copies and then removes its source.
std::optional<FileError> keep_now(const std::string& src, const std::string& dst, Mode mode,
                                  FileSystem& fs = real_file_system()) {
  Begun begun = begin_keep(src, dst, mode, fs);
  if (begun.rest) begun.rest();
  return std::move(begun.time_not_kept);
}

// A duplicate's action done at once, as keep_now does a keeper's.
std::optional<FileError> dispose_now(const std::string& src, const std::string& rep_dst, Mode mode,
                                     FileSystem& fs) {
  Begun begun = begin_dup(src, rep_dst, mode, fs);
  if (begun.rest) begun.rest();
  return std::move(begun.time_not_kept);
}

// Runs `op`, which must throw FileError, and returns its code.
template <typename Op>
std::error_code expect_code(Op op) {
  try {
    op();
  } catch (const FileError& e) {
    return e.code();
  }
  ADD_FAILURE() << "no FileError";
  return {};
}

std::vector<std::string> names_in(FileSystem& fs, const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs.list_folder(folder)) names.push_back(e.name);
  return names;
}

TEST(CopyFile, ChunkSizeDoesNotChangeTheBytes) {
  const std::string data = random_bytes(3 * 4096 + 5);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, default_chunk}) {
    SCOPED_TRACE(chunk);
    FakeFileSystem fs;
    fs.add_file("/src/a.bin", data);
    copy_file("/src/a.bin", "/out/deep/a.bin", chunk, fs);
    EXPECT_EQ(fs.content("/out/deep/a.bin"), data);
    EXPECT_EQ(fs.content("/src/a.bin"), data);
    EXPECT_EQ(names_in(fs, "/out/deep"), std::vector<std::string>{"a.bin"});
  }
}

TEST(CopyFile, ChunkSizeDoesNotChangeTheBytesOnDisk) {
  testing::TempDir tmp;
  const std::string data = random_bytes(300007);
  const std::string src = tmp.write("src.bin", data);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, default_chunk}) {
    SCOPED_TRACE(chunk);
    const std::string name = "out/" + std::to_string(chunk) + ".bin";
    copy_file(src, tmp.at(name), chunk);
    EXPECT_EQ(tmp.read(name), data);
  }
}

// Whatever step fails, nothing is left in the destination folder: neither a partial file under the
// real name nor the temporary one, and the source keeps its bytes.
TEST(CopyFile, FailureLeavesNothingInTheDestinationFolder) {
  struct Case {
    const char* what;
    FsOp op;
    const char* path;
    std::uint64_t after_bytes;
    std::errc code;
  };
  const Case cases[] = {
      {"disk full after three bytes", FsOp::write, "/out", 3, std::errc::no_space_on_device},
      {"folder refuses new files", FsOp::create, "/out", 0, std::errc::permission_denied},
      {"source read fails part-way", FsOp::read, "/src/a.txt", 5, std::errc::io_error},
      {"rename into place refused", FsOp::rename, "/out/a.txt", 0, std::errc::permission_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.add_file("/src/a.txt", "hello world");
    fs.add_folder("/out");
    fs.fail(c.op, c.path, c.after_bytes);
    try {
      copy_file("/src/a.txt", "/out/a.txt", 4, fs);
      ADD_FAILURE() << "copy succeeded";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code(), c.code);
    }
    EXPECT_TRUE(names_in(fs, "/out").empty());
    EXPECT_EQ(fs.content("/src/a.txt"), "hello world");
    for (const auto& written : fs.writes()) EXPECT_NE(written, "/out/a.txt");
  }
}

TEST(CopyFile, NeverReplacesAFileStandingAtTheDestination) {
  FakeFileSystem fs;
  fs.add_file("/src/a.txt", "new");
  fs.add_file("/out/a.txt", "earlier");
  EXPECT_THROW(copy_file("/src/a.txt", "/out/a.txt", default_chunk, fs), FileError);
  EXPECT_EQ(fs.content("/out/a.txt"), "earlier");
  EXPECT_EQ(names_in(fs, "/out"), std::vector<std::string>{"a.txt"});
}

TEST(MoveAction, SourceThatCannotBeOpenedLeavesAnEarlierDestinationUntouched) {
  FakeFileSystem fs;
  fs.add_file("/out/a.txt", "placed by an earlier run");
  try {
    keep_now("/src/a.txt", "/out/a.txt", Mode::move, fs);  // the source vanished before its move
    FAIL() << "move of a missing source succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), "/src/a.txt");
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_EQ(fs.content("/out/a.txt"), "placed by an earlier run");
  EXPECT_TRUE(fs.writes().empty());
  EXPECT_TRUE(fs.removes().empty());
}

TEST(MoveAction, FailingSourceRemovalLeavesSourceAndNoDestination) {
  FakeFileSystem fs;
  fs.add_file("/src/a.txt", "abc");
  fs.fail(FsOp::remove, "/src/a.txt");
  try {
    keep_now("/src/a.txt", "/out/a.txt", Mode::move, fs);
    FAIL() << "move succeeded without removing its source";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), "/src/a.txt");
  }
  EXPECT_EQ(fs.content("/src/a.txt"), "abc");
  EXPECT_FALSE(fs.exists("/out/a.txt"));
  EXPECT_TRUE(names_in(fs, "/out").empty());
}

TEST(MoveAction, CleanUpFailurePropagatesTheCleanUpsError) {
  FakeFileSystem fs;
  fs.add_file("/src/a.txt", "abc");
  fs.fail(FsOp::remove, "/src/a.txt");
  fs.fail(FsOp::remove, "/out/a.txt");
  try {
    keep_now("/src/a.txt", "/out/a.txt", Mode::move, fs);
    FAIL() << "move succeeded without removing its source";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), "/out/a.txt");
    EXPECT_EQ(e.op(), "remove");
  }
  EXPECT_EQ(fs.content("/src/a.txt"), "abc");
  EXPECT_EQ(fs.content("/out/a.txt"), "abc");  // complete, since it was renamed into place
}

TEST(MoveAction, RemovesTheSourceOnlyAfterTheCopyIsInPlace) {
  FakeFileSystem fs;
  fs.add_file("/src/a.txt", "abc");
  keep_now("/src/a.txt", "/out/a.txt", Mode::move, fs);
  EXPECT_EQ(fs.content("/out/a.txt"), "abc");
  EXPECT_FALSE(fs.exists("/src/a.txt"));
  ASSERT_EQ(fs.renames().size(), 1u);
  EXPECT_EQ(fs.renames()[0].second, "/out/a.txt");
  EXPECT_EQ(fs.removes(), std::vector<std::string>{"/src/a.txt"});
}

// A disk on which something else removes the source just as its copy lands.
class SourceVanishesAfterCopy : public FakeFileSystem {
 public:
  void rename_no_replace(const std::string& from, const std::string& to) override {
    FakeFileSystem::rename_no_replace(from, to);
    FakeFileSystem::remove_file("/src/a.txt");
  }
};

TEST(MoveAction, SourceVanishingAfterTheCopyKeepsTheOnlyCopy) {
  SourceVanishesAfterCopy fs;
  fs.add_file("/src/a.txt", "abc");
  EXPECT_NO_THROW(keep_now("/src/a.txt", "/out/a.txt", Mode::move, fs));
  EXPECT_EQ(fs.content("/out/a.txt"), "abc");
}

TEST(DeleteFile, MissingOrEmptyPathIsNoFailureButARefusalIs) {
  FakeFileSystem fs;
  EXPECT_NO_THROW(delete_file("", fs));
  EXPECT_NO_THROW(delete_file("/gone.txt", fs));
  fs.add_file("/a.txt", "x");
  fs.add_file("/b.txt", "x");
  fs.fail(FsOp::remove, "/b.txt");
  delete_file("/a.txt", fs);
  EXPECT_FALSE(fs.exists("/a.txt"));
  EXPECT_THROW(delete_file("/b.txt", fs), FileError);
  EXPECT_TRUE(fs.exists("/b.txt"));
}

// A disk on which the source is saved again while its bytes are being copied.
class SavedDuringCopy : public FakeFileSystem {
 public:
  void copy_content(InputFile& in, OutputFile& out, std::size_t chunk) override {
    FakeFileSystem::copy_content(in, out, chunk);
    rewrite("/src/a.txt", "v2 longer");
  }
};

// A file saved again after the run compared it, at each point of an action: the action drops
// whatever it made of it and leaves the new version where it is.
TEST(Actions, ASourceSavedAgainAfterItWasComparedIsLeftAsItIs) {
  struct Case {
    const char* what;
    const char* mode;
    bool saved_before;  // saved after it was compared and before the action began
    bool saved_before_removal;
  };
  const Case cases[] = {
      {"copy, saved before", "copy", true, false},
      {"move, saved before", "move", true, false},
      {"move, saved after the copy", "move", false, true},
      {"delete, saved before", "delete", true, false},
  };
  // With or without the bytes read when it was compared: they never stand in for a newer file.
  const ReadContent compared_bytes{"v1"};
  for (const Case& c : cases) {
    for (const ReadContent* read : {static_cast<const ReadContent*>(nullptr), &compared_bytes}) {
      SCOPED_TRACE(std::string(c.what) + (read ? ", bytes read" : ""));
      FakeFileSystem fs;
      fs.add_file("/src/a.txt", "v1");
      const FileState compared = fs.state("/src/a.txt");
      if (c.saved_before) fs.rewrite("/src/a.txt", "v2");
      try {
        ActionRest rest =
            begin_dup("/src/a.txt", "/rep/a.txt", parse_mode(c.mode).value(), fs, compared, read)
                .rest;
        if (c.saved_before_removal) fs.rewrite("/src/a.txt", "v2");
        if (rest) rest();
        ADD_FAILURE() << "the action went ahead";
      } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileFault::changed);
      }
      EXPECT_EQ(fs.content("/src/a.txt"), "v2");
      EXPECT_FALSE(fs.exists("/rep/a.txt"));
    }
  }
}

TEST(CopyFile, BytesReadSinceTheStateWasNotedServeOnlyWhileItHolds) {
  FakeFileSystem fs;
  fs.add_file("/src/a.txt", "v1");
  const FileState noted = fs.state("/src/a.txt");
  const ReadContent read{"v1"};
  EXPECT_TRUE(unchanged(noted, copy_file("/src/a.txt", "/out/a.txt", default_chunk, fs, noted,
                                         &read).source));
  EXPECT_EQ(fs.content("/out/a.txt"), "v1");
  EXPECT_EQ(fs.reads(), std::vector<std::string>{});  // the source was not opened again
  // Gone since: the copy fails as one that reads the file does, and places nothing.
  fs.remove_file("/src/a.txt");
  const auto without =
      expect_code([&] { copy_file("/src/a.txt", "/out/b.txt", default_chunk, fs, noted); });
  const auto with = expect_code(
      [&] { copy_file("/src/a.txt", "/out/b.txt", default_chunk, fs, noted, &read); });
  EXPECT_EQ(with, std::errc::no_such_file_or_directory);
  EXPECT_EQ(with, without);
  EXPECT_FALSE(fs.exists("/out/b.txt"));
}

TEST(CopyFile, AnEmptySourceReadSinceItWasNotedLandsInItsNewFolderButNeverOverAFile) {
  testing::TempDir tmp;
  const std::string src = tmp.write("src/empty.txt", "");
  FileSystem& fs = real_file_system();
  const FileState noted = fs.state(src);
  const ReadContent read{""};
  const std::string dst = tmp.at("out/sub/empty.txt");
  EXPECT_TRUE(unchanged(noted, copy_file(src, dst, default_chunk, fs, noted, &read).source));
  EXPECT_EQ(fs.kind(dst), FileKind::file);
  EXPECT_EQ(tmp.read("out/sub/empty.txt"), "");

  tmp.write("out/sub/taken.txt", "earlier");
  EXPECT_EQ(expect_code([&] {
              copy_file(src, tmp.at("out/sub/taken.txt"), default_chunk, fs, noted, &read);
            }),
            std::errc::file_exists);
  EXPECT_EQ(tmp.read("out/sub/taken.txt"), "earlier");
}

TEST(CopyFile, ASourceWrittenToWhileItIsCopiedGivesNoCopy) {
  SavedDuringCopy fs;
  fs.add_file("/src/a.txt", "v1");
  EXPECT_EQ(expect_code([&] { copy_file("/src/a.txt", "/out/a.txt", 1, fs); }),
            FileFault::changed);
  EXPECT_EQ(names_in(fs, "/out"), std::vector<std::string>{});  // no staged leftover either
  EXPECT_EQ(fs.content("/src/a.txt"), "v2 longer");
}

TEST(DeleteFile, NeverTouchesWhatIsNoRegularFile) {
  FakeFileSystem fs;
  fs.add_special("/dev/like-zero");
  EXPECT_EQ(expect_code([&] { delete_file("/dev/like-zero", fs); }), FileFault::not_regular);
  EXPECT_EQ(fs.kind("/dev/like-zero"), FileKind::other);
  EXPECT_EQ(expect_code([&] { copy_file("/dev/like-zero", "/out/z", default_chunk, fs); }),
            FileFault::not_regular);
  EXPECT_FALSE(fs.exists("/out/z"));
}

TEST(EnsureDir, CreatesMissingFoldersAndLeavesAFileAlone) {
  FakeFileSystem fs;
  ensure_dir("", fs);
  ensure_dir("/a/b/c", fs);
  EXPECT_EQ(fs.kind("/a/b/c"), FileKind::folder);
  fs.add_file("/f", "x");
  EXPECT_NO_THROW(ensure_dir("/f", fs));
  EXPECT_EQ(fs.content("/f"), "x");
  fs.fail(FsOp::mkdir, "/z");
  EXPECT_THROW(ensure_dir("/z/y", fs), FileError);
}

TEST(KeepAndDisposeActions, FollowTheOperationModes) {
  struct Case {
    const char* mode;
    bool keep_leaves_source;
    bool dup_leaves_source;
    bool dup_lands;
  };
  const Case cases[] = {
      {"copy", true, true, true}, {"move", false, false, true}, {"delete", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeFileSystem fs;
    fs.add_file("/src/k.txt", "k");
    fs.add_file("/src/d.txt", "d");
    keep_now("/src/k.txt", "/out/k.txt", parse_mode(c.mode).value(), fs);
    dispose_now("/src/d.txt", c.dup_lands ? "/rep/d.txt" : "", parse_mode(c.mode).value(), fs);
    EXPECT_EQ(fs.content("/out/k.txt"), "k");
    EXPECT_EQ(fs.exists("/src/k.txt"), c.keep_leaves_source);
    EXPECT_EQ(fs.exists("/src/d.txt"), c.dup_leaves_source);
    EXPECT_EQ(fs.exists("/rep/d.txt"), c.dup_lands);
  }
}

TEST(CopyFile, FileWhereAFolderMustBeNamesThePath) {
  testing::TempDir tmp;
  const std::string src = tmp.write("src.txt", "abc");
  tmp.write("blocker", "I am a file");
  try {
    copy_file(src, tmp.at("blocker/sub/a.txt"));
    FAIL() << "copy below a file succeeded";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), std::errc::not_a_directory);
    EXPECT_NE(std::string(e.what()).find(tmp.at("blocker")), std::string::npos) << e.what();
  }
  EXPECT_EQ(tmp.read("blocker"), "I am a file");
  EXPECT_EQ(tmp.read("src.txt"), "abc");
}

TEST(CopyFile, NameNearTheLengthLimitStillCopies) {
  testing::TempDir tmp;
  std::string name;
  for (int i = 0; i < 83; ++i) name += "长";  // 249 bytes: no room left for a suffix
  name += ".txt";
  const std::string src = tmp.write("src.txt", "abc");
  copy_file(src, tmp.at("out/" + name));
  EXPECT_EQ(tmp.read("out/" + name), "abc");
  EXPECT_EQ(names_in(real_file_system(), tmp.at("out")), std::vector<std::string>{name});
}

#ifndef _WIN32
// A noted source is not looked at before it is copied: whatever it became since (longer, another
// file, a device that never ends, a pipe, a folder) is found out after at most the noted size, and
// nothing is published.
TEST(CopyFile, ANotedSourceReplacedByAnythingGivesNoCopy) {
  struct Case {
    const char* what;
    void (*replace)(const std::string& path);
  };
  const Case cases[] = {
      {"the same file, grown", [](const std::string& p) {
         std::ofstream(p, std::ios::app) << "d";
       }},
      {"another file", [](const std::string& p) {
         std::filesystem::remove(p);
         std::ofstream(p) << "abd";
       }},
      {"a link to /dev/zero", [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_symlink("/dev/zero", p);
       }},
      {"a pipe", [](const std::string& p) {
         std::filesystem::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"a folder", [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir tmp;
    const std::string src = tmp.write("src.txt", "abc");
    const FileState noted = real_file_system().state(src);
    c.replace(src);
    EXPECT_THROW(copy_file(src, tmp.at("out/a.txt"), default_chunk, real_file_system(), noted),
                 FileError);
    EXPECT_FALSE(std::filesystem::exists(tmp.at("out/a.txt")));
  }
}

// In a child process with a 64 KiB file-size limit and SIGXFSZ ignored, a copy and a move of a
// 1 MiB file must fail with EFBIG, keep the source and leave no file in the destination folder.
TEST(MoveAction, FileSizeLimitFailsWithEfbigAndKeepsTheSource) {
  testing::TempDir tmp;
  const std::string data = random_bytes(1 << 20);
  const std::string src = tmp.write("src.bin", data);
  const std::string out = tmp.at("out");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    const auto efbig = [](auto&& action) {
      try {
        action();
      } catch (const FileError& e) {
        return e.code() == std::errc::file_too_large;
      }
      return false;
    };
    if (!efbig([&] { copy_file(src, out + "/a.bin"); })) _exit(11);
    if (!efbig([&] { keep_now(src, out + "/b.bin", Mode::move); })) _exit(12);
    if (!std::filesystem::is_empty(out)) _exit(13);
    if (std::filesystem::file_size(src) != data.size()) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 copy, 12 move, 13 leftover, 14 source";
  EXPECT_EQ(tmp.read("src.bin"), data);
}
#endif

}  // namespace
}  // namespace dedup::engine
