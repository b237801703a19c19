// The one driver: rules and modes parsed once, and a preview that plans exactly what a run then
// does and touches nothing.
#include "engine/run_rule.h"

#include <gtest/gtest.h>

#include "common/path_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/log_queue.h"
#include "common/stop_flag.h"
#include "engine/group_by_content.h"
#include "tests/support/log_capture.h"
#include "tests/support/rule_harness.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

namespace fs = std::filesystem;

TEST(ParseRuleAndMode, AnUnknownRuleRunsTheContentRuleAndAnUnknownModeNothing) {
  EXPECT_EQ(parse_rule("text"), Rule::text);
  EXPECT_EQ(parse_rule("name"), Rule::name);
  EXPECT_EQ(parse_rule("content"), Rule::content);
  EXPECT_EQ(parse_rule("Text"), Rule::content);  // any other text runs the content rule
  for (const Mode mode : {Mode::copy, Mode::move, Mode::delete_duplicates}) {
    EXPECT_EQ(parse_mode(mode_word(mode)), mode);
  }
  EXPECT_EQ(mode_word(Mode::delete_duplicates), "delete");
  // A mistyped word names no mode: it must never fall through to deleting.
  for (const char* word : {"Copy", "mvoe", "DELETE", "", "delete "}) {
    EXPECT_EQ(parse_mode(word), std::nullopt) << word;
  }
}

/// Every folder and file below `dir`: path -> bytes ("<folder>" for a folder).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    if (e.is_directory()) {
      out[rel] = "<folder>";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

struct PreviewCase {
  const char* rule;
  const char* mode;
};

void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.rule << " " << c.mode; }

class Preview : public ::testing::TestWithParam<PreviewCase> {};

// A tree where every rule finds duplicates, an earlier run's file stands at a kept destination and
// the duplicates folder already holds one of the names: the preview must plan around both.
void write_tree(const testing::TempDir& dir) {
  dir.write("root/src/a.txt", "same text\n");
  dir.write("root/src/a(1).txt", "same text\n");
  dir.write("root/src/sub/a - 副本.txt", "same text\n");
  dir.write("root/src/d/a.txt", "other\n");  // a duplicate of b.txt under a name a.txt takes
  dir.write("root/src/b.txt", "other\n");
  dir.write("root/src/b(2).txt", "other\r\n");
  dir.write("root/src/c.bin", std::string(3000, 'c'));
  dir.write("root/src/sub/c.bin", std::string(3000, 'c'));
  dir.write("root/out/b.txt", "an earlier run's only copy");
  dir.write("root/rep/a(1).txt", "already collected");
}

TEST_P(Preview, TouchesNothingAndReportsThePairsTheRunThenMakes) {
  const PreviewCase c = GetParam();
  const testing::TempDir dir;
  write_tree(dir);
  const std::string root = dir.at("root");
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root + "/src")) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  const auto before = snapshot(root);

  testing::Harness preview;
  const RunResult planned =
      run_rule(parse_rule(c.rule), preview.params(root, c.mode, files), real_env(), {true});
  auto after = snapshot(root);
  const std::string preview_report = after.at(PREVIEW_REPORT_NAME);
  after.erase(PREVIEW_REPORT_NAME);
  EXPECT_EQ(after, before) << "the preview changed the disk";
  EXPECT_EQ(planned.report_path, join_path(root, PREVIEW_REPORT_NAME));
  const std::vector<std::string> lines = preview.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "🔍 预览完成：将处理 " + std::to_string(planned.processed) +
                              " 个文件，发现重复 " + std::to_string(planned.duplicates) +
                              " 个；未改动任何文件。");
  const auto actions = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("预览：", 0) == 0;
  });
  EXPECT_GE(static_cast<std::size_t>(actions), planned.duplicates + 1);

  testing::Harness real;
  const RunResult done = run_rule(parse_rule(c.rule), real.params(root, c.mode, files), real_env());
  EXPECT_EQ(done.duplicates, planned.duplicates);
  EXPECT_GT(done.duplicates, 0u);
  EXPECT_EQ(testing::report_rows(preview_report),
            testing::report_rows(dir.read("root/" + std::string(REPORT_NAME))));
  // Every action the preview announced is what the run then did: each file at the destination
  // planned for it, each deleted file gone.
  const std::string src_prefix = root + "/";
  for (const std::string& line : lines) {
    if (line.rfind("预览：", 0) != 0) continue;
    SCOPED_TRACE(line);
    const std::string action = line.substr(std::string("预览：").size());
    const std::size_t arrow = action.find(" -> ");
    const std::string src = action.substr(action.find(' ') + 1, arrow - action.find(' ') - 1);
    const std::string was = before.at(src.substr(src_prefix.size()));
    if (arrow == std::string::npos) {
      EXPECT_FALSE(fs::exists(src));
    } else {
      EXPECT_EQ(dir.read(action.substr(arrow + 4).substr(dir.path().size() + 1)), was);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RulesAndModes, Preview,
                         ::testing::Values(PreviewCase{"content", "copy"},
                                           PreviewCase{"content", "delete"},
                                           PreviewCase{"text", "move"},
                                           PreviewCase{"name", "copy"},
                                           PreviewCase{"name", "move"}),
                         [](const ::testing::TestParamInfo<PreviewCase>& info) {
                           return std::string(info.param.rule) + "_" + info.param.mode;
                         });

// How finely the disk keeps a modification time: Windows counts 100 ns steps.
#ifdef _WIN32
constexpr std::int64_t kTimeStep = 100;
#else
constexpr std::int64_t kTimeStep = 1;
#endif

struct DatedCase {
  const char* mode;
  bool duplicates_land;  // in the duplicates folder; else deleted
};

void PrintTo(const DatedCase& c, std::ostream* os) { *os << c.mode; }

class KeepsModificationTime : public ::testing::TestWithParam<DatedCase> {};

// Each content stands twice, under names that tell the files apart wherever they land, each file
// dated long ago to a fraction of a second of its own. The sizes take the three ways a copy is
// written: empty, short (from the bytes the grouping read whole) and long (streamed).
TEST_P(KeepsModificationTime, EveryKeptFileAndDuplicateCarriesItsSourcesTime) {
  const DatedCase c = GetParam();
  const testing::TempDir dir;
  RealFileSystem disk;
  const std::string root = dir.at("root");
  disk.create_folders(dir.at("root/src/a"));
  disk.create_folders(dir.at("root/src/b"));
  disk.create_new(dir.at("probe"))->close();
  constexpr std::int64_t day = std::int64_t{86400} * 1000000000;
  const std::int64_t long_ago = (disk.state(dir.at("probe")).modified_ns / day - 400) * day;

  const std::pair<std::string, std::string> contents[] = {
      {"empty", ""}, {"short", "short text\n"}, {"long", std::string(300000, 'x')}};
  std::map<std::string, std::int64_t> dated;  // name -> its source's modification time
  std::vector<std::string> files;
  for (const auto& [name, bytes] : contents) {
    for (const char* side : {"a", "b"}) {
      const std::string file = name + "_" + side + ".txt";
      const std::string path = join_path(dir.at("root/src/" + std::string(side)), file);
      const auto nth = static_cast<std::int64_t>(dated.size());
      const std::int64_t modified = long_ago + kTimeStep * (1234567 + 1000 * nth);
      auto out = disk.create_new(path);
      out->write(bytes.data(), bytes.size());
      out->set_modified(modified);
      out->close();
      ASSERT_EQ(disk.state(path).modified_ns, modified) << file;
      dated[file] = modified;
      files.push_back(path);
    }
  }

  testing::Harness run;
  const RunResult done = run_rule(Rule::content, run.params(root, c.mode, files), real_env());
  EXPECT_EQ(done.duplicates, 3u);
  for (const std::string& line : run.lines()) EXPECT_NE(line.rfind("⚠️", 0), 0u) << line;
  std::size_t kept = 0;
  std::size_t duplicates = 0;
  for (const auto& [file, modified] : dated) {
    SCOPED_TRACE(file);
    const std::string side = file.substr(file.size() - 5, 1);
    const std::string landed[] = {join_path(dir.at("root/out/" + side), file),
                                  join_path(dir.at("root/rep"), file)};
    for (const std::string& copy : landed) {
      if (disk.kind(copy) == FileKind::none) continue;
      (copy == landed[0] ? kept : duplicates) += 1;
      EXPECT_LT(std::llabs(disk.state(copy).modified_ns - modified), kTimeStep) << copy;
    }
  }
  EXPECT_EQ(kept, 3u);
  EXPECT_EQ(duplicates, c.duplicates_land ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeepsModificationTime,
                         ::testing::Values(DatedCase{"copy", true}, DatedCase{"move", true},
                                           DatedCase{"delete", false}),
                         [](const ::testing::TestParamInfo<DatedCase>& info) {
                           return std::string(info.param.mode);
                         });

}  // namespace
}  // namespace dedup::engine
