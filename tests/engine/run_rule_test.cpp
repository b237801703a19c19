// The one driver: rules and modes parsed once, and a preview that plans exactly what a run then
// does and touches nothing.
#include "engine/run_rule.h"

#include <gtest/gtest.h>

#include "common/path_forms.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace dedup::engine
