// The Windows file system for real (run under Wine on the build machine): drive letters and roots,
// names in every script, letter case, long paths, reserved names, and files that another program
// holds open or marks read-only.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_system.h"
#include "common/path_forms.h"
#include "common/wide_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide.h"

namespace dedup {
namespace {

using testing::TempDir;

using testing::wide;

// Creates a file by its literal name, as another program (or Linux, on a shared disk) could, where
// the program itself refuses to.
void create_literally(const std::string& path, const std::string& bytes) {
  const HANDLE h = CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
  CloseHandle(h);
}

std::string read_all(FileSystem& fs, const std::string& path) {
  auto in = fs.open_read(path);
  std::string out(4096, '\0');
  std::string all;
  while (const std::size_t n = in->read(out.data(), out.size())) all.append(out.data(), n);
  return all;
}

void write_new(FileSystem& fs, const std::string& path, const std::string& bytes) {
  auto out = fs.create_new(path);
  out->write(bytes.data(), bytes.size());
  out->close();
}

std::vector<std::string> names_in(FileSystem& fs, const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs.list_folder(folder)) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

class WindowsFileSystem : public ::testing::Test {
 protected:
  TempDir dir_;
  RealFileSystem fs_;
};

TEST_F(WindowsFileSystem, NamesInEveryScriptRoundTripThroughTheDisk) {
  const std::string names[] = {"报告(1).docx", "🎉 完成.txt", "Ünïcödé.pdf", "a b.txt"};
  for (const auto& name : names) write_new(fs_, dir_.at(name), name);
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(fs_, dir_.path()), expected);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // What Windows itself holds is the name's own UTF-16, not its bytes read in a code page.
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(wide(dir_.at(name)).c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_EQ(std::wstring(data.cFileName), wide(name));
    EXPECT_EQ(read_all(fs_, dir_.at(name)), name);
  }
}

TEST_F(WindowsFileSystem, DriveLettersAndRootsAsWineShowsThem) {
  // Wine shows the build machine's root as drive Z:, where the fixtures lie.
  const std::string fixtures = DEDUP_FIXTURES_DIR;
  ASSERT_EQ(fixtures.substr(0, 2), "Z:");
  std::string lower_drive_backslashes = "z:" + fixtures.substr(2);
  std::replace(lower_drive_backslashes.begin(), lower_drive_backslashes.end(), '/', '\\');
  struct Case {
    std::string path;
    FileKind kind;
  };
  const Case cases[] = {
      {"Z:\\", FileKind::folder},
      {"z:/", FileKind::folder},
      {fixtures, FileKind::folder},
      {lower_drive_backslashes, FileKind::folder},
      {lower_drive_backslashes + "\\LATIN.PDF", FileKind::file},
      {fixtures + "/../fixtures/latin.pdf", FileKind::file},
      {"Z:\\no such folder here\\x", FileKind::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs_.kind(c.path), c.kind);
  }
  // A drive root lists what stands at the top of the build machine.
  const std::string abs = absolute_form(fixtures);  // "Z:\\work\\...\\fixtures"
  const std::string first = abs.substr(3, abs.find('\\', 3) - 3);
  const auto at_root = names_in(fs_, "Z:\\");
  EXPECT_NE(std::find(at_root.begin(), at_root.end(), first), at_root.end()) << first;
}

TEST_F(WindowsFileSystem, ExistenceIsBlindToLetterCase) {
  write_new(fs_, dir_.at("a.txt"), "first");
  EXPECT_EQ(fs_.kind(dir_.at("A.TXT")), FileKind::file);
  EXPECT_EQ(fs_.file_size(dir_.at("A.txt")), 5u);
  try {
    write_new(fs_, dir_.at("A.txt"), "second");
    ADD_FAILURE() << "a second file under the same name in another case";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
  }
  write_new(fs_, dir_.at("b.txt"), "other");
  EXPECT_THROW(fs_.rename_no_replace(dir_.at("b.txt"), dir_.at("A.Txt")), FileError);
  EXPECT_EQ(read_all(fs_, dir_.at("a.txt")), "first");
  EXPECT_EQ(names_in(fs_, dir_.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(WindowsFileSystem, PathsLongerThan260CharactersWork) {
  std::string folder = dir_.path();
  for (int i = 0; i < 6; ++i) folder = join_path(folder, std::string(50, static_cast<char>('a' + i)));
  const std::string file = join_path(folder, "长路径.txt");
  ASSERT_GT(file.size(), 300u);
  fs_.create_folders(folder);
  EXPECT_EQ(fs_.kind(folder), FileKind::folder);
  auto staged = fs_.create_staged(file);
  staged->write("deep", 4);
  staged->publish();
  EXPECT_EQ(fs_.kind(file), FileKind::file);
  EXPECT_EQ(fs_.file_size(file), 4u);
  EXPECT_EQ(read_all(fs_, file), "deep");
  EXPECT_EQ(names_in(fs_, folder), std::vector<std::string>{"长路径.txt"});
  EXPECT_EQ(fs_.map_read(file)->bytes(), "deep");
  const std::string moved = join_path(folder, "moved.txt");
  fs_.rename_no_replace(file, moved);
  fs_.remove_file(moved);
  EXPECT_EQ(fs_.kind(moved), FileKind::none);
}

TEST_F(WindowsFileSystem, ReservedNamesAreReadAndRemovedLiterallyButNeverCreated) {
  // Each stands for itself, never for a device or for the name without its dot or blank.
  const std::string names[] = {"aux.txt", "CON", "nul.pdf", "a.txt.", "b.txt "};
  create_literally(dir_.at("a.txt"), "the plain a");
  for (const auto& name : names) create_literally(dir_.at(name), "bytes of " + name);
  std::vector<std::string> listed = names_in(fs_, dir_.path());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  expected.push_back("a.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir_.at(name);
    EXPECT_EQ(fs_.kind(path), FileKind::file);
    EXPECT_EQ(read_all(fs_, path), "bytes of " + name);
    // Creating one, by any route, is refused before anything is made.
    const std::string copy = dir_.at("out\\" + name);
    for (const auto& make : std::vector<std::function<void()>>{
             [&] { fs_.create_new(copy); },
             [&] { fs_.create_or_truncate(copy); },
             [&] { fs_.create_staged(copy); },
             [&] { fs_.rename_no_replace(dir_.at("a.txt"), copy); },
             [&] { fs_.create_folders(copy); },
         }) {
      try {
        fs_.create_folders(dir_.at("out"));
        make();
        ADD_FAILURE() << "created " << copy;
      } catch (const FileError& e) {
        EXPECT_NE(e.code(), std::errc::no_such_file_or_directory);  // never read as "vanished"
        EXPECT_NE(std::string(e.what()).find("Windows reserves this name"), std::string::npos);
      }
    }
    EXPECT_TRUE(fs_.list_folder(dir_.at("out")).empty());
  }
  fs_.remove_file(dir_.at("a.txt."));
  EXPECT_EQ(read_all(fs_, dir_.at("a.txt")), "the plain a");  // the other a.txt is untouched
  for (const auto& name : {"aux.txt", "CON", "nul.pdf", "b.txt "}) fs_.remove_file(dir_.at(name));
  EXPECT_EQ(names_in(fs_, dir_.path()), (std::vector<std::string>{"a.txt", "out"}));
}

TEST_F(WindowsFileSystem, AFileHeldOpenWithoutSharingRefusesReadsAndRemovals) {
  const std::string path = dir_.write("held.txt", "kept");
  const HANDLE held = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs_.kind(path), FileKind::file);
  EXPECT_EQ(fs_.file_size(path), 4u);  // asking for attributes needs no sharing
  for (const auto& touch : std::vector<std::function<void()>>{
           [&] { fs_.open_read(path); },
           [&] { fs_.open_regular(path); },
           [&] { fs_.map_read(path); },
           [&] { fs_.remove_file(path); },
       }) {
    try {
      touch();
      ADD_FAILURE() << "reached a file held without sharing";
    } catch (const FileError& e) {
      EXPECT_EQ(e.code().value(), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(e.path(), path);
    }
  }
  CloseHandle(held);
  EXPECT_EQ(read_all(fs_, path), "kept");
}

TEST_F(WindowsFileSystem, AReadOnlyFileIsReadButNotRemoved) {
  const std::string path = dir_.write("ro.txt", "mine");
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(read_all(fs_, path), "mine");
  try {
    fs_.remove_file(path);
    ADD_FAILURE() << "removed a read-only file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), std::errc::permission_denied);
  }
  EXPECT_EQ(fs_.kind(path), FileKind::file);
  SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up
}

// Opens a file as another program would, with the access and sharing given.
HANDLE hold(const std::string& path, DWORD access, DWORD share) {
  return CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code removal_error(FileSystem& fs, const std::string& path, const FileState& state) {
  try {
    fs.remove_unchanged(path, state);
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), path);
    return e.code();
  }
  return {};
}

TEST_F(WindowsFileSystem, StateTellsARewriteAndTakesRegularFilesOnly) {
  const std::string file = dir_.write("f.txt", "12345");
  const FileState before = fs_.state(file);
  EXPECT_EQ(before.size, 5u);
  EXPECT_EQ(before.links, 1u);
  EXPECT_TRUE(unchanged(before, fs_.open_read(file)->state()));
  Sleep(20);  // a time of its own for the rewrite
  dir_.write("f.txt", "54321");  // the same size, rewritten in place
  EXPECT_FALSE(unchanged(before, fs_.state(file)));
  EXPECT_TRUE(same_file(before, fs_.state(file)));
  fs_.create_folders(dir_.at("folder"));
  try {
    fs_.state(dir_.at("folder"));
    ADD_FAILURE() << "a state for a folder";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), FileFault::not_regular);
  }
  try {
    fs_.open_read(dir_.at("folder"));
    ADD_FAILURE() << "a folder opened for reading";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
  }
}

// What remove_unchanged does with each thing at a path: only the file as compared goes, and only
// while no other program can write to it.
TEST_F(WindowsFileSystem, RemoveUnchangedRemovesOnlyTheFileThatWasCompared) {
  const std::string edited = dir_.write("edited.txt", "v1");
  const FileState edited_state = fs_.state(edited);
  Sleep(20);
  dir_.write("edited.txt", "v2");
  const std::string replaced = dir_.write("replaced.txt", "v1");
  const FileState replaced_state = fs_.state(replaced);
  dir_.write("replaced.new", "v2");
  ASSERT_TRUE(MoveFileExW(wide(dir_.at("replaced.new")).c_str(), wide(replaced).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  const std::string read_only = dir_.write("ro.txt", "v1");
  ASSERT_TRUE(SetFileAttributesW(wide(read_only).c_str(), FILE_ATTRIBUTE_READONLY));
  const FileState read_only_state = fs_.state(read_only);  // the attribute moves the change time
  const std::string written = dir_.write("written.txt", "v1");
  const FileState written_state = fs_.state(written);
  const HANDLE writer = hold(written, GENERIC_WRITE, kShareAll);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  fs_.create_folders(dir_.at("folder"));

  const auto fault = [](FileFault f) {
    return std::error_condition(static_cast<int>(f), file_fault_category());
  };
  struct Refusal {
    std::string path;
    FileState state;
    std::error_condition want;
  };
  const Refusal refusals[] = {
      {dir_.at("missing.txt"), edited_state, std::errc::no_such_file_or_directory},
      {dir_.at("folder"), edited_state, fault(FileFault::not_regular)},
      {edited, edited_state, fault(FileFault::changed)},
      {replaced, replaced_state, fault(FileFault::changed)},
      {written, written_state, fault(FileFault::in_use)},
      {read_only, read_only_state, std::errc::permission_denied},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    const std::error_code got = removal_error(fs_, r.path, r.state);
    EXPECT_TRUE(got == r.want) << got.message();
  }
  EXPECT_EQ(read_all(fs_, edited), "v2");
  EXPECT_EQ(read_all(fs_, replaced), "v2");
  EXPECT_EQ(read_all(fs_, read_only), "v1");
  EXPECT_EQ(read_all(fs_, written), "v1");

  // Once the writer has let go the file goes; a reader that lets it be deleted is no obstacle.
  CloseHandle(writer);
  const HANDLE reader = hold(written, GENERIC_READ, kShareAll);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs_.remove_unchanged(written, written_state), std::nullopt);
  CloseHandle(reader);
  EXPECT_EQ(fs_.kind(written), FileKind::none);
  SetFileAttributesW(wide(read_only).c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up
  // Nothing was left behind under another name.
  EXPECT_EQ(names_in(fs_, dir_.path()),
            (std::vector<std::string>{"edited.txt", "folder", "replaced.txt", "ro.txt"}));
}

// A copy starts only once no other program has its source open for writing, and keeps later
// writers out until it has read the file.
TEST_F(WindowsFileSystem, KeepWritersOutWaitsForNoWriterAndHoldsLaterOnesOff) {
  const std::string path = dir_.write("saved.txt", "abc");
  const HANDLE writer = hold(path, GENERIC_WRITE, kShareAll);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  try {
    fs_.open_read(path)->keep_writers_out();
    ADD_FAILURE() << "a copy began while the file was open for writing";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), FileFault::in_use);
  }
  CloseHandle(writer);

  auto in = fs_.open_read(path);
  in->keep_writers_out();
  EXPECT_EQ(hold(path, GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const HANDLE reader = hold(path, GENERIC_READ, kShareAll);  // readers are welcome
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  char bytes[8] = {};
  EXPECT_EQ(std::string(bytes, in->read(bytes, sizeof bytes)), "abc");
  in.reset();  // closing lets writers in again
  const HANDLE later = hold(path, GENERIC_WRITE, kShareAll);
  EXPECT_NE(later, INVALID_HANDLE_VALUE);
  CloseHandle(later);
}

TEST_F(WindowsFileSystem, MappedReadsGiveTheFileBytes) {
  const std::string bytes(100000, 'x');
  EXPECT_EQ(fs_.map_read(dir_.write("big.bin", bytes))->bytes(), bytes);
  EXPECT_EQ(fs_.map_read(dir_.write("empty.bin", ""))->bytes(), "");
  EXPECT_THROW(fs_.map_read(dir_.at("missing.bin")), FileError);
  fs_.create_folders(dir_.at("folder"));
  EXPECT_THROW(fs_.map_read(dir_.at("folder")), FileError);
}

}  // namespace
}  // namespace dedup
