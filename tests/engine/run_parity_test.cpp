// The same run gives the same answer on every platform: each rule in each mode over one small tree
// of Chinese and emoji names, copies under copy-suffix names, a GBK copy of a text and its DOCX
// form. What the run leaves (every file with the MD5 of its bytes, the report's text, the log), with
// the test's own folder and the path separator written alike, is held against a readable text file
// per rule and mode in tests/fixtures/run_parity/, which the Linux and the Windows test runs both
// check. A change to what a run does shows there as a diff to review: run the test with
// DEDUP_WRITE_PARITY=1 to write the files anew from what the runs now leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/log_queue.h"
#include "common/md5.h"
#include "common/stop_flag.h"
#include "engine/run_rule.h"
#include "tests/support/doc_builders.h"
#include "tests/support/log_capture.h"
#include "tests/support/rule_harness.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

namespace fs = std::filesystem;
using dedup::testing::TempDir;

// The tree, in the order the run is given its files.
const std::vector<std::string> kFiles = {
    "报告.txt",      "报告(1).txt", "子目录/报告 - 副本.txt", "文档.docx", "a/data.bin",
    "b/data.bin",    "emoji 🎉.txt", "子目录/notes.txt",      "c/notes.txt",
};

void write_tree(const TempDir& dir) {
  const std::string text = "年度报告\n第二行\n";
  dir.write("src/报告.txt", text);
  dir.write("src/报告(1).txt", text);
  // The same text in GBK with CRLF line ends.
  dir.write("src/子目录/报告 - 副本.txt",
            "\xC4\xEA\xB6\xC8\xB1\xA8\xB8\xE6\r\n\xB5\xDA\xB6\xFE\xD0\xD0\r\n");
  dedup::testing::write_docx(dir.at("src/文档.docx"),
                             dedup::testing::word_document_xml(
                                 dedup::testing::word_paragraph("年度报告") +
                                 dedup::testing::word_paragraph("第二行")));
  dir.write("src/a/data.bin", std::string("\x00\x01\x02\xFF", 4));
  dir.write("src/b/data.bin", std::string("\x00\x01\x02\xFF", 4));
  dir.write("src/emoji 🎉.txt", "unique");
  dir.write("src/子目录/notes.txt", "one");
  dir.write("src/c/notes.txt", "two");
}

/// `text` with the test's folder written "<root>" and every "\" as "/".
std::string portable(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) {
    text.replace(at, root.size(), "<root>");
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Everything the run left, one line each: files with the MD5 of their bytes (the reports with
/// their text made portable), then the log.
std::string what_the_run_left(const TempDir& dir, const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  const fs::path root = dedup::testing::literal_path(dir.path());
  const std::string root_text = dedup::detail::from_fs_path(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // The path below the folder, by its text: the library's relative() cannot take the
    // extended-length form that Windows paths have here.
    const std::string rel = portable(
        dedup::detail::from_fs_path(e.path()).substr(root_text.size() + 1), "<none>");
    const std::string bytes = read_bytes(e.path());
    const bool report = rel.find("duplicate_report") != std::string::npos;
    lines.push_back("file " + rel + " " +
                    (report ? "\n" + portable(bytes, dir.path()) : md5_bytes(bytes)));
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : log) {
    lines.push_back("log " + std::regex_replace(portable(line, dir.path()),
                                                 std::regex("耗时 [0-9.]+"), "耗时 T"));
  }
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

struct ParityCase {
  const char* rule;
  const char* mode;
};

/// The committed file that says what a run of `c` leaves.
std::string expected_name(const ParityCase& c) {
  return std::string("run_parity/") + c.rule + "_" + c.mode + ".txt";
}

void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.rule << " " << c.mode; }

class RunParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(RunParity, TheRunLeavesWhatTheTableSays) {
  const ParityCase c = GetParam();
  const TempDir dir;
  write_tree(dir);
  std::vector<std::string> files;
  for (const std::string& f : kFiles) files.push_back(dir.at("src/" + f));
  LogQueue qlog;
  StopFlag stop;
  dedup::testing::LogCapture log(qlog);
  const RunParams p{.src_dir = dir.at("src"),
                    .out_dir = dir.at("out"),
                    .repeat_dir = dir.at("rep"),
                    .report_dir = dir.path(),
                    .op_mode = parse_mode(c.mode).value(),
                    .qlog = qlog,
                    .stop_flag = stop,
                    .files_list = files};
  run_rule(parse_rule(c.rule), p, real_env());
  const std::string left = what_the_run_left(dir, log.lines());
  if (std::getenv("DEDUP_WRITE_PARITY") != nullptr) {
    std::ofstream(std::string(DEDUP_FIXTURES_DIR) + "/" + expected_name(c), std::ios::binary)
        << left;
  }
  EXPECT_EQ(left, dedup::testing::read_fixture(expected_name(c)));
}

INSTANTIATE_TEST_SUITE_P(
    RulesAndModes, RunParity,
    ::testing::Values(ParityCase{"content", "copy"},
                      ParityCase{"content", "move"},
                      ParityCase{"content", "delete"},
                      ParityCase{"text", "copy"},
                      ParityCase{"text", "move"},
                      ParityCase{"text", "delete"},
                      ParityCase{"name", "copy"},
                      ParityCase{"name", "move"},
                      ParityCase{"name", "delete"}),
    [](const ::testing::TestParamInfo<ParityCase>& info) {
      return std::string(info.param.rule) + "_" + info.param.mode;
    });

}  // namespace
}  // namespace dedup::engine
