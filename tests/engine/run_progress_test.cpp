// Progress counters: RunProgress itself, and what each rule counts in it stage by stage, sampled on
// the run's own thread whenever it reads a size or creates a file.
#include "engine/run_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "engine/group_by_text.h"
#include "tests/support/rule_harness.h"

namespace dedup::engine {
namespace {

using dedup::testing::fake_text_of;
using dedup::testing::FsOp;
using dedup::testing::Harness;
using dedup::testing::HookedFileSystem;

StageCounts counts(RunStage stage, std::uint64_t files_done, std::optional<std::uint64_t> files,
                   std::uint64_t bytes_done, std::optional<std::uint64_t> bytes) {
  return {stage, files_done, files, bytes_done, bytes};
}

TEST(RunProgress, FinishingAStageMakesItsTotalsWhatItWentThrough) {
  RunProgress p;
  EXPECT_EQ(p.read(), counts(RunStage::none, 0, {}, 0, {}));
  p.begin_stage(RunStage::scan, 3, std::nullopt);
  p.add(1, 10);
  p.add(1, 5);
  EXPECT_EQ(p.read(), counts(RunStage::scan, 2, 3, 15, {}));
  p.finish_stage();  // a file skipped on the way counts as gone through; the bytes are now known
  EXPECT_EQ(p.read(), counts(RunStage::scan, 3, 3, 15, 15));
  p.begin_stage(RunStage::output, 3, 15);
  p.add(1, 10);
  EXPECT_EQ(p.read(), counts(RunStage::output, 1, 3, 10, 15));
  EXPECT_EQ(p.read(RunStage::scan), counts(RunStage::scan, 3, 3, 15, 15));
  p.start_run();
  for (RunStage s : {RunStage::none, RunStage::scan, RunStage::compare_and_output,
                     RunStage::output}) {
    EXPECT_EQ(p.read(s), counts(s, 0, {}, 0, {}));
  }
  EXPECT_EQ(p.read().stage, RunStage::none);
}

using Rule = std::function<RunResult(const RunParams&, const Env&)>;

// Files of 4, 4, 2, 6 and 5 bytes: every rule finds some duplicate among them.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"/r/src/a.txt", "aaaa"},      {"/r/src/sub/b.txt", "aaaa"}, {"/r/src/c.txt", "cc"},
    {"/r/src/d(1).txt", "dddddd"}, {"/r/src/d.txt", "ddddd"},
};
constexpr std::uint64_t kBytes = 21;

struct RuleCase {
  const char* name;
  Rule rule;
  bool listed;                      // the files come as a list; else the rule walks /r/src
  std::vector<StageCounts> stages;  // each stage the run goes through, in order, as it ends
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

StageCounts all_of(RunStage stage) {
  return counts(stage, kFiles.size(), kFiles.size(), kBytes, kBytes);
}

const RuleCase kRules[] = {
    {"content", [](const RunParams& p, const Env& e) { return dedupe_process(p, e); }, true,
     {all_of(RunStage::scan), all_of(RunStage::compare_and_output)}},
    {"content, walking", [](const RunParams& p, const Env& e) { return dedupe_process(p, e); },
     false, {all_of(RunStage::scan), all_of(RunStage::compare_and_output)}},
    {"text", [](const RunParams& p, const Env& e) { return dedupe_process_text_only(p, e); }, true,
     {all_of(RunStage::scan), all_of(RunStage::output)}},
    {"name", [](const RunParams& p, const Env& e) { return dedupe_process_by_name(p, e); }, true,
     {all_of(RunStage::output)}},
    // The name rule's walk reads no sizes.
    {"name, walking", [](const RunParams& p, const Env& e) { return dedupe_process_by_name(p, e); },
     false, {counts(RunStage::scan, kFiles.size(), kFiles.size(), 0, 0), all_of(RunStage::output)}},
};

class RuleProgressTest : public ::testing::TestWithParam<RuleCase> {
 protected:
  RuleProgressTest() {
    for (const auto& [path, bytes] : kFiles) disk.add_file(path, bytes);
    // What a display would read at this moment, taken on the run's thread.
    disk.on_size = [this] {
      samples.push_back(progress.read());
      at_size.push_back(samples.back());
    };
    disk.on_create = [this] {
      samples.push_back(progress.read());
      at_create.push_back(samples.back());
    };
  }

  // A run of the case's rule over /r/src into folders under `root`.
  void run(const std::string& root) {
    std::optional<std::vector<std::string>> files;
    if (GetParam().listed) files = disk.files();
    RunParams p = h.params(root, "copy", files);
    p.src_dir = "/r/src";
    Env env{disk, fake_text_of(disk)};
    env.progress = &progress;
    GetParam().rule(p, env);
  }

  HookedFileSystem disk;
  Harness h;
  RunProgress progress;
  std::vector<StageCounts> samples;    // in the order taken
  std::vector<StageCounts> at_size;    // taken as a size was read
  std::vector<StageCounts> at_create;  // taken as a file was created
};

// The samples taken while one of `stages` ran (not after it finished), in order.
std::vector<StageCounts> while_running(const std::vector<StageCounts>& samples,
                                       std::initializer_list<RunStage> stages) {
  std::vector<StageCounts> seen;
  for (const StageCounts& s : samples) {
    const bool finished = s.files_total == s.files_done && s.bytes_total == s.bytes_done;
    if (!finished && std::find(stages.begin(), stages.end(), s.stage) != stages.end()) {
      seen.push_back(s);
    }
  }
  return seen;
}

// Each sample found exactly one file more counted than the one before, and (every test file
// holding bytes) more bytes.
void expect_one_file_at_a_time(const std::vector<StageCounts>& seen) {
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].files_done, i);
    if (i == 0) {
      EXPECT_EQ(seen[i].bytes_done, 0u);
    } else {
      EXPECT_GT(seen[i].bytes_done, seen[i - 1].bytes_done);
    }
  }
}

TEST_P(RuleProgressTest, CountsEveryFileAndByteOfEachStageAndOnlyGoesForward) {
  run("/r");
  const std::vector<StageCounts>& stages = GetParam().stages;
  for (RunStage s : {RunStage::scan, RunStage::compare_and_output, RunStage::output}) {
    SCOPED_TRACE(static_cast<int>(s));
    const auto it = std::find_if(stages.begin(), stages.end(),
                                 [s](const StageCounts& c) { return c.stage == s; });
    EXPECT_EQ(progress.read(s), it != stages.end() ? *it : counts(s, 0, {}, 0, {}));
  }
  EXPECT_EQ(progress.read().stage, stages.back().stage);
  EXPECT_EQ(progress.outcome(), RunOutcome::finished);

  // Stages come in order; within one, counts never go down, totals never change once known, and
  // nothing done exceeds its total.
  ASSERT_FALSE(samples.empty());
  for (std::size_t i = 1; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const StageCounts& a = samples[i - 1];
    const StageCounts& b = samples[i];
    ASSERT_LE(a.stage, b.stage);
    if (a.stage != b.stage) continue;
    EXPECT_LE(a.files_done, b.files_done);
    EXPECT_LE(a.bytes_done, b.bytes_done);
    if (a.files_total) {
      EXPECT_EQ(a.files_total, b.files_total);
    }
    if (a.bytes_total) {
      EXPECT_EQ(a.bytes_total, b.bytes_total);
    }
  }
  for (const StageCounts& s : samples) {
    SCOPED_TRACE(static_cast<int>(s.stage));
    EXPECT_LE(s.files_done, s.files_total.value_or(s.files_done));
    EXPECT_LE(s.bytes_done, s.bytes_total.value_or(s.bytes_done));
    // Until a scan is finished its bytes are unknown, and only a listed scan knows its files.
    if (s.stage == RunStage::scan && !s.bytes_total) {
      EXPECT_EQ(s.files_total.has_value(), GetParam().listed);
    }
    // Later stages know their totals from the start.
    if (s.stage == RunStage::compare_and_output || s.stage == RunStage::output) {
      EXPECT_EQ(s.files_total, kFiles.size());
      EXPECT_EQ(s.bytes_total, kBytes);
    }
  }
  // A file counts as soon as it is done: the k-th size read while scanning, and the k-th copy made
  // while placing (one a file in "copy"), each find k - 1 files counted before them. (The report,
  // created once the last stage is finished, is no copy.)
  expect_one_file_at_a_time(while_running(at_size, {RunStage::scan}));
  const auto placed = while_running(at_create, {RunStage::compare_and_output, RunStage::output});
  EXPECT_EQ(placed.size(), kFiles.size());
  expect_one_file_at_a_time(placed);
}

TEST_P(RuleProgressTest, ANewRunStartsFromNothingAndAStoppedOneStaysWhereItStopped) {
  run("/r");  // fills every stage the rule has
  // The next run is stopped at the first size it reads.
  disk.on_size = [this] { h.stop.set(); };
  run("/r2");

  // Only whoever runs the rule knows whether it stopped or failed; it says so once the rule returns.
  EXPECT_EQ(progress.outcome(), RunOutcome::running);
  const StageCounts stopped = progress.read();
  std::vector<RunStage> stages;
  for (const StageCounts& c : GetParam().stages) stages.push_back(c.stage);
  const auto at = std::find(stages.begin(), stages.end(), stopped.stage);
  ASSERT_NE(at, stages.end());
  EXPECT_LE(stopped.files_done, 1u);
  const bool finished = stopped.files_total == stopped.files_done &&
                        stopped.bytes_total == stopped.bytes_done;
  EXPECT_FALSE(finished) << "a stopped stage shows as done";
  // The stages after it keep nothing of the first run.
  for (auto later = at + 1; later != stages.end(); ++later) {
    EXPECT_EQ(progress.read(*later), counts(*later, 0, {}, 0, {}));
  }
}

// A display shows the count of failed files that the run's closing line gives, and a new run
// starts from none.
TEST_P(RuleProgressTest, FailedFilesAreCountedAsTheClosingLineCountsThem) {
  disk.fail(FsOp::open, kFiles.front().first);
  run("/r");
  EXPECT_EQ(progress.failed_files(), 1u);
  EXPECT_TRUE(h.log.has_line_starting("⚠️ 有 1 个文件处理失败"));
  disk.clear_failures();
  run("/r2");
  EXPECT_EQ(progress.failed_files(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachRule, RuleProgressTest, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace dedup::engine
