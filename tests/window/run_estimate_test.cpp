// The whole run's estimate: a bar that never goes back, and a time left told only once steady,
// replayed from counters recorded in real runs of each rule (tests/fixtures/progress).
#include "window/run_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dedup::window {
namespace {

using engine::Rule;
using engine::RunStage;
using engine::StageCounts;

constexpr std::uint64_t GB = 1024ull * 1024 * 1024;

struct Reading {
  double time;
  StageCounts counts;
};

std::optional<RunStage> stage_named(const std::string& name) {
  for (RunStage s : {RunStage::none, RunStage::scan, RunStage::compare_and_output,
                     RunStage::output}) {
    const char* names[] = {"none", "scan", "compare_and_output", "output"};
    if (name == names[static_cast<int>(s)]) return s;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> count_of(const std::string& text) {
  if (text == "-") return std::nullopt;
  return std::stoull(text);
}

// A trace as bench/dedup_driver --trace writes it: "seconds stage files_done files_total
// bytes_done bytes_total" a line, "-" for a total not known yet, "#" before a comment.
std::vector<Reading> read_trace(const std::string& name) {
  std::ifstream in(std::string(DEDUP_FIXTURES_DIR) + "/progress/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<Reading> readings;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Reading r{};
    std::string stage, files_total, bytes_total;
    words >> r.time >> stage >> r.counts.files_done >> files_total >> r.counts.bytes_done >>
        bytes_total;
    const std::optional<RunStage> s = stage_named(stage);
    EXPECT_TRUE(words && s) << line;
    if (!words || !s) break;
    r.counts.stage = *s;
    r.counts.files_total = count_of(files_total);
    r.counts.bytes_total = count_of(bytes_total);
    readings.push_back(r);
  }
  return readings;
}

struct RecordedRun {
  const char* trace;
  Rule rule;
};

void PrintTo(const RecordedRun& r, std::ostream* os) { *os << r.trace; }

class ReplayedRun : public ::testing::TestWithParam<RecordedRun> {};

// Replays the trace as the window's pump reads the counters. After 30% of the run, a time left
// that is told lies within 2x of the truth, after 60% within 1.4x (where both are under ten
// seconds, the line reads "剩余不到 10 秒" either way); it is told for most of the run's last 40%.
TEST_P(ReplayedRun, BarOnlyGoesForwardAndTimeLeftComesNearTheTruth) {
  const std::vector<Reading> readings = read_trace(GetParam().trace);
  ASSERT_GE(readings.size(), 10u);
  const double end = readings.back().time;
  std::uint64_t listed = 0;
  for (const Reading& r : readings) listed = std::max(listed, r.counts.files_total.value_or(0));
  const std::span<const PlannedStage> plan = run_plan(GetParam().rule);

  RunEstimate estimate;
  estimate.start(GetParam().rule, listed);
  double bar = 0;
  std::size_t plan_at = 0;
  int late = 0;
  int told_late = 0;
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.time);
    // The rule's stages come in the order its plan says.
    if (r.counts.stage != RunStage::none) {
      const auto at = std::find_if(plan.begin(), plan.end(), [&](const PlannedStage& s) {
        return s.stage == r.counts.stage;
      });
      ASSERT_NE(at, plan.end());
      const auto index = static_cast<std::size_t>(at - plan.begin());
      EXPECT_GE(index, plan_at);
      plan_at = index;
    }

    const Estimate e = estimate.update(r.time, r.counts);
    if (e.fraction) {
      EXPECT_GE(*e.fraction, bar);
      EXPECT_LE(*e.fraction, 1.0);
      bar = *e.fraction;
    }
    const double share = r.time / end;
    if (share >= 0.6) {
      ++late;
      told_late += e.seconds_left.has_value();
    }
    if (!e.seconds_left || share < 0.3) continue;
    const double left = *e.seconds_left;
    const double truth = end - r.time;
    if (left < 10 && truth < 10) continue;
    const double off = std::max(left / truth, truth / left);
    EXPECT_LE(off, share >= 0.6 ? 1.4 : 2.0) << "told " << left << " s, truth " << truth << " s";
  }
  EXPECT_DOUBLE_EQ(bar, 1.0) << "the last reading has the last stage complete";
  EXPECT_GE(told_late * 2, late);
}

INSTANTIATE_TEST_SUITE_P(
    EachRule, ReplayedRun,
    ::testing::Values(RecordedRun{"content_mixed.trace", Rule::content},
                      RecordedRun{"content_pdf.trace", Rule::content},
                      RecordedRun{"text_pdf.trace", Rule::text},
                      RecordedRun{"text_mixed.trace", Rule::text},
                      RecordedRun{"name_mixed.trace", Rule::name}),
    [](const ::testing::TestParamInfo<RecordedRun>& info) {
      std::string name;
      for (const char* c = info.param.trace; *c && *c != '.'; ++c) {
        if (*c != '_') name += *c;
      }
      return name;
    });

// The sizes a content scan reads say how much the fingerprinting and copying will take. When
// they say far more than they first did, the estimate goes back; the bar holds and then fills.
TEST(RunEstimate, HoldsTheBarWhenAnEstimateGoesBackThenFillsWhatIsLeft) {
  RunEstimate estimate;
  estimate.start(Rule::content, 1000);
  EXPECT_EQ(estimate.update(0, {RunStage::none, 0, {}, 0, {}}).fraction, std::nullopt);
  std::vector<double> bar;
  auto read = [&](double now, StageCounts c) {
    const std::optional<double> f = estimate.update(now, c).fraction;
    ASSERT_TRUE(f);
    bar.push_back(*f);
  };
  read(0.1, {RunStage::scan, 0, 1000, 0, {}});
  read(0.2, {RunStage::scan, 900, 1000, 900, {}});  // small files so far
  ASSERT_GT(bar.back(), 0.0);
  read(0.3, {RunStage::compare_and_output, 0, 1000, 0, 100 * GB});  // then one of 100 GB
  EXPECT_EQ(bar.back(), bar[1]);
  read(10, {RunStage::compare_and_output, 500, 1000, 50 * GB, 100 * GB});
  read(20, {RunStage::compare_and_output, 1000, 1000, 100 * GB, 100 * GB});
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
  EXPECT_GT(bar[3], bar[2]);
  EXPECT_DOUBLE_EQ(bar.back(), 1.0);
}

TEST(RunEstimate, TellsTheTimeLeftOnlyOnceItIsSteady) {
  // The name rule copies 1,000 files of 1 MB, 10 a second: 100 s in all.
  RunEstimate even;
  even.start(Rule::name, 1000);
  std::vector<std::optional<double>> told;
  for (int tenth = 0; tenth <= 600; tenth += 5) {
    const double now = tenth / 10.0;
    const std::uint64_t files = static_cast<std::uint64_t>(tenth);
    told.push_back(even.update(now, {RunStage::output, files, 1000, files << 20, 1000ull << 20})
                       .seconds_left);
  }
  // Nothing in the first STEADY seconds; from then on near the truth.
  for (std::size_t i = 0; i < told.size(); ++i) {
    const double now = static_cast<double>(i) / 2;
    SCOPED_TRACE(now);
    if (now < RunEstimate::STEADY) {
      EXPECT_EQ(told[i], std::nullopt);
    } else if (now >= 10) {
      ASSERT_TRUE(told[i]);
      EXPECT_NEAR(*told[i], 100 - now, 0.1 * (100 - now));
    }
  }

  // A text scan at ten files a second whose 600th file holds 100 GB: the copying foreseen after
  // it jumps from a second to minutes, and the time left is hidden until the new end has held.
  RunEstimate jump;
  jump.start(Rule::text, 1000);
  for (int tenth = 0; tenth <= 100; ++tenth) {
    const double now = tenth / 10.0;
    SCOPED_TRACE(now);
    const std::uint64_t files = static_cast<std::uint64_t>(tenth);
    const std::uint64_t bytes = files * 1000 + (files >= 60 ? 100 * GB : 0);
    const Estimate e = jump.update(now, {RunStage::scan, files, 1000, bytes, std::nullopt});
    if (tenth == 59) {
      EXPECT_TRUE(e.seconds_left);
    } else if (tenth >= 60 && now < 6 + RunEstimate::STEADY) {
      EXPECT_EQ(e.seconds_left, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace dedup::window
