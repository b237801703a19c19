// RunEstimate: the whole run's fraction done and time left from its stages' counters.
#include "window/run_estimate.h"

#include <algorithm>

namespace dedup::window {

namespace {

using engine::RunStage;

// Measured on the benchmark corpora (bench/make_corpus, and DOCX exported to PDF), files cached:
// a size read costs little; a text costs far more to extract from a PDF than from a TXT, so its
// cost is a middle one; fingerprinting reads the files that share a size and extracts their text
// before they are copied; a copy costs a file's creation and its bytes.
constexpr WorkCost SIZE_READ{1e-5, 0};
constexpr WorkCost TEXT_EXTRACT{3e-4, 0.5e-9};
constexpr WorkCost FINGERPRINT_AND_COPY{2.5e-4, 7e-9};
constexpr WorkCost COPY{9e-5, 4.5e-9};

constexpr PlannedStage CONTENT_PLAN[] = {{RunStage::scan, SIZE_READ},
                                         {RunStage::compare_and_output, FINGERPRINT_AND_COPY}};
constexpr PlannedStage TEXT_PLAN[] = {{RunStage::scan, TEXT_EXTRACT}, {RunStage::output, COPY}};
constexpr PlannedStage NAME_PLAN[] = {{RunStage::scan, SIZE_READ}, {RunStage::output, COPY}};

/// A stage's own pace is trusted fully once this share of its work is done, and in proportion
/// before: its first files say little of how the rest will go.
constexpr double TRUSTED_SHARE = 0.05;
/// Seconds, at the stage's average pace, that draw its latest pace towards the average, so that a
/// file that takes long (its bytes count only once it is copied) does not make the stage look
/// stalled.
constexpr double LATEST_PULL = 1;

double work(WorkCost cost, double files, double bytes) {
  return cost.per_file * files + cost.per_byte * bytes;
}

}  // namespace

std::span<const PlannedStage> run_plan(engine::Rule rule) {
  switch (rule) {
    case engine::Rule::text:
      return TEXT_PLAN;
    case engine::Rule::name:
      return NAME_PLAN;
    case engine::Rule::content:
      break;
  }
  return CONTENT_PLAN;
}

void RunEstimate::start(engine::Rule rule, std::uint64_t listed_files) {
  *this = RunEstimate{};
  rule_ = rule;
  listed_files_ = listed_files;
}

Estimate RunEstimate::update(double now, const engine::StageCounts& c) {
  const std::span<const PlannedStage> plan = run_plan(rule_);
  const auto at = std::find_if(plan.begin(), plan.end(),
                               [&](const PlannedStage& s) { return s.stage == c.stage; });
  // A stage began at some time since the reading before: its work so far took at least that long.
  const double before = last_reading_.value_or(now);
  last_reading_ = now;
  if (at == plan.end()) {
    // Before the first stage nothing is measured yet; the bar only shows that work goes on.
    return {stage_ ? std::optional(shown_) : std::nullopt, std::nullopt};
  }
  if (stage_ != c.stage) {
    if (stage_) spent_before_stage_ += before - stage_start_;
    stage_ = c.stage;
    stage_start_ = before;
    recent_.clear();
  }

  // Every stage goes through the same files. Their bytes, until a stage has read every size, are
  // those seen so far in proportion.
  const double files = static_cast<double>(
      c.files_total ? *c.files_total : std::max(listed_files_, c.files_done));
  double bytes = 0;
  if (c.bytes_total) {
    bytes = static_cast<double>(*c.bytes_total);
  } else if (c.files_done > 0) {
    bytes = static_cast<double>(c.bytes_done) * files / static_cast<double>(c.files_done);
  }
  const double total = work(at->cost, files, bytes);
  const double done = std::min(
      total, work(at->cost, static_cast<double>(c.files_done), static_cast<double>(c.bytes_done)));
  double later = 0;
  for (auto next = at + 1; next != plan.end(); ++next) later += work(next->cost, files, bytes);

  recent_.push_back({now, done});
  // The reading that starts the stretch is the latest one at least RECENT seconds old.
  while (recent_.size() > 2 && now - recent_[1].time >= RECENT) recent_.pop_front();
  // Seconds per expected second: the stage's own, drawn towards 1 while little of it is done.
  const double in_stage = now - stage_start_;
  const double trust = total > 0 ? std::min(1.0, done / total / TRUSTED_SHARE) : 1.0;
  const double measured = done > 0 ? in_stage / done : 1.0;
  const double average = 1 + trust * (measured - 1);
  const double latest = (now - recent_.front().time + LATEST_PULL) /
                        (done - recent_.front().work_done + LATEST_PULL / average);
  const double left = (total - done) * std::max(average, latest) + later;

  const double spent = spent_before_stage_ + in_stage;
  const double fraction = spent + left > 0 ? spent / (spent + left) : 1;
  return {shown_fraction(fraction), steady_left(now, left)};
}

double RunEstimate::shown_fraction(double fraction) {
  if (fraction < anchor_fraction_) {
    anchor_fraction_ = fraction;
    anchor_shown_ = shown_;
  }
  const double rest = 1 - anchor_fraction_;
  const double moved = rest > 0 ? (fraction - anchor_fraction_) / rest : 1;
  shown_ = std::max(shown_, anchor_shown_ + (1 - anchor_shown_) * moved);
  return shown_;
}

std::optional<double> RunEstimate::steady_left(double now, double left) {
  foreseen_.push_back({now, now + left});
  while (foreseen_.size() > 1 && now - foreseen_[1].time >= STEADY) foreseen_.pop_front();
  if (now - foreseen_.front().time < STEADY) return std::nullopt;
  const auto [earliest, latest] = std::minmax_element(
      foreseen_.begin(), foreseen_.end(),
      [](const Foreseen& a, const Foreseen& b) { return a.end < b.end; });
  if (latest->end - earliest->end > STEADY_SHARE * left + STEADY_SLACK) return std::nullopt;
  return left;
}

}  // namespace dedup::window
