// Whole runs on the Windows file system for real (under Wine on the build machine): letter case in
// names and roots, drive roots, long paths, and files that Windows will not let go of.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/path_forms.h"
#include "common/text_forms.h"
#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "tests/support/rule_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide.h"

namespace dedup::engine {
namespace {

using dedup::testing::Harness;
using dedup::testing::report_rows;
using dedup::testing::TempDir;
using dedup::testing::tree;
using Tree = std::map<std::string, std::string>;

using dedup::testing::wide;

// Writes a file by its literal name, as another program (or Linux, on a shared disk) could.
std::string write_literally(const std::string& path, const std::string& bytes) {
  const HANDLE h = CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD done = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(h);
  return path;
}

std::string read_literally(const std::string& path) {
  const HANDLE h = CreateFileW(wide("\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

// Removes everything in a folder (a drive root lists no "." or "..", and an empty one no entry
// at all, which the library's own iterator takes for a failure).
void clear(const std::string& folder) {
  for (const auto& e : RealFileSystem().list_folder(folder)) {
    std::error_code ec;
    std::filesystem::remove_all(dedup::testing::literal_path(join_path(folder, e.name)), ec);
  }
}

std::vector<std::string> lines_naming(const std::vector<std::string>& lines,
                                      const std::string& path) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(path + " ") != std::string::npos) out.push_back(l);
  return out;
}

TEST(WindowsRuns, ADuplicateMeetsAnEarlierFileWhoseNameDiffersOnlyInCase) {
  TempDir dir;
  const std::string keeper = dir.write("src/k.txt", "same");
  const std::string dup = dir.write("src/sub/A.txt", "same");
  dir.write("rep/a.txt", "an earlier run's");
  Harness h;
  const RunResult r = dedupe_process(h.params(dir.path(), "copy", {{keeper, dup}}));
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(tree(dir.at("rep")), (Tree{{"a.txt", "an earlier run's"}, {"A(1).txt", "same"}}));
}

TEST(WindowsRuns, RootsAndDrivesMatchWhateverTheirLetterCase) {
  // The window may hold a root as D:\Data while the walk gives d:\data\... (or the reverse); the
  // output still mirrors the tree below the root.
  TempDir dir;
  const std::string a = dir.write("Data/sub/a.txt", "same");
  const std::string b = dir.write("Data/b.txt", "same");
  const std::string root = lower_case(dir.at("data"));
  Harness h;
  RunParams p = h.params(dir.path(), "copy", {{a, b}});
  p.src_dir = root;
  p.root_for_file = FileRoots(PathMap{{a, root}, {b, root}});
  dedupe_process(p);
  EXPECT_EQ(tree(dir.at("out")), (Tree{{"b.txt", "same"}}));
  EXPECT_EQ(tree(dir.at("rep")), (Tree{{"a.txt", "same"}}));
}

TEST(WindowsRuns, ADriveRootAsTheSourceTakesTheReportInside) {
  const char* drive = std::getenv("DEDUP_TEST_DRIVE");  // a drive of the test's own
  if (drive == nullptr) GTEST_SKIP() << "needs a drive of its own (scripts/windows/wine.sh maps T:)";
  const std::string root = std::string(drive) + "\\";
  clear(root);
  const auto write = [&](const std::string& name, const std::string& bytes) {
    return write_literally(join_path(root, name), bytes);
  };
  // a.txt comes first whether names are compared by bytes or blind to case: it keeps.
  CreateDirectoryW(wide(root + "data").c_str(), nullptr);
  const std::string a = write("a.txt", "same");
  const std::string b = write("data\\b.txt", "same");
  const std::string c = write("c.txt", "other");
  Harness h;
  RunParams p = h.params(root, "move", {{a, b, c}});
  p.src_dir = root;
  p.out_dir = root + "out";
  p.repeat_dir = root + "rep";
  p.report_dir = root;
  p.root_for_file = FileRoots(PathMap{{a, root}, {b, root}, {c, root}});
  const RunResult r = dedupe_process(p);
  EXPECT_EQ(r.report_path, root + "duplicate_report.csv");
  EXPECT_EQ(tree(root + "out"), (Tree{{"a.txt", "same"}, {"c.txt", "other"}}));
  EXPECT_EQ(tree(root + "rep"), (Tree{{"b.txt", "same"}}));
  EXPECT_EQ(report_rows(read_literally(root + "duplicate_report.csv")).size(), 1u);
  clear(root);
}

TEST(WindowsRuns, PathsLongerThan260CharactersAreMirroredAndMoved) {
  TempDir dir;
  std::string deep = "src";
  for (int i = 0; i < 5; ++i) deep += "/" + std::string(55, static_cast<char>('a' + i));
  const std::string a = dir.write(deep + "/报告.txt", "same");
  const std::string b = dir.write(deep + "/报告 - 副本.txt", "same");
  ASSERT_GT(a.size(), 300u);
  Harness h;
  const RunResult r = dedupe_process_by_name(h.params(dir.path(), "move", {{a, b}}));
  EXPECT_EQ(r.duplicates, 1u) << ::testing::PrintToString(h.lines());
  const std::string rel = deep.substr(4) + "/报告.txt";
  EXPECT_EQ(tree(dir.at("out")), (Tree{{rel, "same"}}));
  EXPECT_EQ(tree(dir.at("rep")), (Tree{{"报告 - 副本.txt", "same"}}));
  EXPECT_TRUE(tree(dir.at("src")).empty());
}

// Files Windows will not let go of (held open by another program, read-only, or under a name that
// Windows reserves) each get their own failure line, lose nothing and stop nothing. All hold the
// same bytes, so a.txt keeps and the others are its duplicates.
TEST(WindowsRuns, FilesWindowsWillNotLetGoOfGetTheirFailureLineAndStay) {
  struct Case {
    const char* mode;
    std::vector<std::string> failing;
    std::size_t duplicates;
  };
  const Case cases[] = {
      // aux.txt and "b.txt " cannot be created in the duplicates folder; ro.txt's copy is removed
      // again when its source refuses to go; held.txt cannot even be fingerprinted.
      {"move", {"aux.txt", "b.txt ", "held.txt", "ro.txt"}, 0},
      // Deleting takes reserved names literally: aux.txt and "b.txt " go as the duplicates they
      // are.
      {"delete", {"held.txt", "ro.txt"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    const std::string keeper = dir.write("src/a.txt", "same");
    std::vector<std::string> files{keeper};
    for (const char* name : {"aux.txt", "b.txt ", "held.txt", "ro.txt"})
      files.push_back(write_literally(dir.at(std::string("src/") + name), "same"));
    const std::string ro_path = dir.at("src/ro.txt");
    ASSERT_TRUE(SetFileAttributesW(wide(ro_path).c_str(), FILE_ATTRIBUTE_READONLY));
    // Held for reading without sharing, as a program that locks its open document does; the run
    // can still see that it exists and how large it is.
    const HANDLE held = CreateFileW(wide(dir.at("src/held.txt")).c_str(), GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    Harness h;
    const RunResult r = dedupe_process(h.params(dir.path(), c.mode, files));
    CloseHandle(held);
    SetFileAttributesW(wide(ro_path).c_str(), FILE_ATTRIBUTE_NORMAL);

    const std::vector<std::string> lines = h.lines();
    EXPECT_EQ(r.duplicates, c.duplicates) << ::testing::PrintToString(lines);
    // The run ends as usual, then counts the files that failed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("🎉", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(),
              "⚠️ 有 " + std::to_string(c.failing.size()) + " 个文件处理失败，详见上方日志。");
    for (const auto& name : c.failing) {
      SCOPED_TRACE(name);
      const std::string path = dir.at("src/" + name);
      const auto about = lines_naming(lines, path);
      ASSERT_EQ(about.size(), 1u);
      EXPECT_NE(about[0].find("失败"), std::string::npos) << about[0];
      EXPECT_EQ(read_literally(path), "same");  // still there, whole
    }
    EXPECT_EQ(tree(dir.at("out")), (Tree{{"a.txt", "same"}}));
    EXPECT_TRUE(tree(dir.at("rep")).empty());  // nothing half-done left behind
  }
}

}  // namespace
}  // namespace dedup::engine
