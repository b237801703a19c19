// run_rule: the one driver of a run, whatever its rule. Its steps, the same for every rule:
//   0 set up   clock, output folder (and duplicates folder outside "delete"; none in a preview)
//   1 gather   the rule gathers and looks at its files (stop points and lines of its own)
//   2 group    batch by batch, after a stop point: the rule forms the batch's groups
//   3 plan     a free name for each keeper and duplicate, just before its action
//   4 act      keepers placed, duplicates disposed of (in a preview: each logged, nothing done)
//   5 report   write_report and the closing line
// The rules (group_by_content, group_by_text, group_by_name) supply step 1 and 2 as a Grouping.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/run_frame.h"

namespace dedup::engine {

enum class Rule { content, text, name };

/// The rule a rule text names: "text" and "name"; every other text is the content rule.
Rule parse_rule(std::string_view rule);

struct RunOptions {
  /// Groups and plans exactly as the run would, touches no file or folder, logs each action it
  /// would take ("预览：保留 …", "预览：重复 …", "预览：删除 …"), writes its report under
  /// PREVIEW_REPORT_NAME and ends with "🔍 预览完成：将处理 {n} 个文件，发现重复 {m} 个；未改动任何文件。"
  bool preview = false;
};

/// The report of a preview, beside the real one and never under its name.
inline constexpr const char* PREVIEW_REPORT_NAME = "duplicate_report_预览.csv";

/// A run of `rule`. Result and throws as the rule's procedure (dedupe_process,
/// dedupe_process_text_only, dedupe_process_by_name). Thread: the worker's; the stop flag may be
/// set from any thread.
RunResult run_rule(Rule rule, const RunParams& p, const Env& env, const RunOptions& options = {});

/// Every group `rule` forms over the run's files, batch after batch exactly as a run forms them
/// (its gathering lines logged), without acting on any: nothing is placed, nothing is made. None
/// when a stop was seen (its line already logged). For the benchmarks and tests that look at
/// grouping alone. Thread: as run_rule.
std::optional<std::vector<Group>> form_groups(Rule rule, const RunParams& p, const Env& env);

}  // namespace dedup::engine
