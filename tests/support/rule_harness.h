// Shared pieces of the rule tests: a harness for one run, hooks that trigger stops at a chosen
// call, and readers for the output tree, the report and the groups.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/log_queue.h"
#include "common/path_forms.h"
#include "common/stop_flag.h"
#include "engine/run_frame.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace dedup::testing {

/// A fake disk that runs a test's hook when a size is read (with or without the rest of a file's
/// state) or a new file is created.
class HookedFileSystem : public FakeFileSystem {
 public:
  std::function<void()> on_size;
  std::function<void()> on_create;
  std::uint64_t file_size(const std::string& path) override {
    if (on_size) on_size();
    return FakeFileSystem::file_size(path);
  }
  FileState state(const std::string& path) override {
    if (on_size) on_size();
    return FakeFileSystem::state(path);
  }
  std::unique_ptr<OutputFile> create_new(const std::string& path) override {
    if (on_create) on_create();
    return FakeFileSystem::create_new(path);
  }
};

/// Wraps an extractor, records every path it is asked for and can run a hook on the n-th call.
struct CountingExtractor {
  explicit CountingExtractor(engine::TextExtractor inner_extractor)
      : inner(std::move(inner_extractor)) {}
  engine::TextExtractor inner;
  std::vector<std::string> calls;
  std::size_t hook_at = 0;
  std::function<void()> hook;

  engine::TextExtractor fn() {
    return [this](const std::string& path) {
      calls.push_back(path);
      if (hook && calls.size() == hook_at) hook();
      return inner(path);
    };
  }
};

/// On the fake disk a .txt file's text is its bytes; other files have none.
inline engine::TextExtractor fake_text_of(FakeFileSystem& disk) {
  return [&disk](const std::string& path) -> std::optional<std::string> {
    if (path.size() < 4 || path.substr(path.size() - 4) != ".txt") return std::nullopt;
    return disk.content(path);
  };
}

/// The queue, flag and parameters of one run rooted at `root` (src, out, rep and the report there).
struct Harness {
  LogQueue qlog;
  StopFlag stop;
  LogCapture log{qlog};

  engine::RunParams params(const std::string& root, const std::string& mode,
                           Snapshot<std::vector<std::string>> files) {
    fake_disk_root = !root.empty() && root[0] == '/';
    return engine::RunParams{.src_dir = join_path(root, "src"),
                             .out_dir = join_path(root, "out"),
                             .repeat_dir = join_path(root, "rep"),
                             .report_dir = root,
                             .op_mode = engine::parse_mode(mode).value(),
                             .qlog = qlog,
                             .stop_flag = stop,
                             .files_list = std::move(files)};
  }
  /// The lines so far, with the elapsed time of a completion line written as "T", and the paths
  /// of a run on a fake disk's POSIX-style root as the test wrote them (see as_written).
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
      out.push_back(std::regex_replace(l, std::regex("耗时 [0-9]+\\.[0-9]s$"), "耗时 Ts"));
    }
    return fake_disk_root ? as_written(std::move(out)) : out;
  }
  bool fake_disk_root = false;  ///< the last params() were rooted at a POSIX-style path
};

/// A run's result on a fake disk's POSIX-style paths, its report path as the test wrote it.
inline engine::RunResult as_written(engine::RunResult r) {
  r.report_path = as_written(std::move(r.report_path));
  return r;
}

/// Adds the files below `dir` to `out`, keyed by `rel` and their names. Through RealFileSystem, so
/// that Windows paths of any length and names of any kind are read.
inline void add_tree(FileSystem& fs, const std::string& dir, const std::string& rel,
                     std::map<std::string, std::string>& out) {
  for (const auto& e : fs.list_folder(dir)) {
    const std::string path = join_path(dir, e.name);
    const std::string key = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.kind == FileKind::folder && !e.is_link) {
      add_tree(fs, path, key, out);
    } else if (e.kind == FileKind::file) {
      auto in = fs.open_read(path);
      std::string bytes;
      char block[65536];
      while (const std::size_t n = in->read(block, sizeof block)) bytes.append(block, n);
      out[key] = std::move(bytes);
    }
  }
}

/// Relative path ("/" between its parts on every system) -> bytes of every file below `dir` on the
/// real disk (none when `dir` is not a folder).
inline std::map<std::string, std::string> tree(const std::string& dir) {
  RealFileSystem fs;
  std::map<std::string, std::string> files;
  if (fs.kind(dir) == FileKind::folder) add_tree(fs, dir, "", files);
  return files;
}

/// The report's records after the header, each split at commas (the test paths hold none).
inline std::vector<std::vector<std::string>> report_rows(const std::string& bytes) {
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::vector<std::string>> rows;
  std::size_t pos = bytes.find("\r\n");
  while (pos != std::string::npos && pos + 2 < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", pos + 2);
    const std::string record = bytes.substr(pos + 2, end - pos - 2);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = record.find(',', start)) != std::string::npos;
         start = comma + 1) {
      fields.push_back(record.substr(start, comma - start));
    }
    fields.push_back(record.substr(start));
    rows.push_back(fields);
    pos = end;
  }
  return rows;
}

/// The bytes of a committed fixture file.
inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(DEDUP_FIXTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Groups as an order-free value: keeper -> its duplicates, sorted.
inline std::map<std::string, std::set<std::string>> as_sets(
    const std::vector<engine::Group>& groups) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& g : groups) {
    EXPECT_EQ(g.keepers.size(), 1u);
    out[g.keepers.front()] = {g.duplicates.begin(), g.duplicates.end()};
  }
  return out;
}

}  // namespace dedup::testing
