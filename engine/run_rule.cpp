// run_rule: the one driver of a run; the rules supply their gathering and grouping.
#include "engine/run_rule.h"

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/md5.h"
#include "engine/act_on_groups.h"
#include "engine/grouping.h"
#include "engine/read_ahead.h"

namespace dedup::engine {
namespace {

std::unique_ptr<Grouping> make_grouping(Rule rule, const RunParams& p, const Env& env) {
  switch (rule) {
    case Rule::text:
      return text_grouping(p, env);
    case Rule::name:
      return name_grouping(p, env);
    case Rule::content:
      break;
  }
  return content_grouping(p, env);
}

/// The close of a preview: its report, whose digests are those of the keepers' sources (the files
/// a run would place), and its closing line.
RunResult close_preview(const Outcomes& out, std::size_t processed, const RunParams& p,
                        const Env& env) {
  KnownDigests known;
  for (const auto& [kept_text, dup] : out.pairs) {
    const std::string kept(kept_text);
    if (known.contains(kept)) continue;
    std::string digest;
    if (const auto it = out.planned_keepers.find(kept); it != out.planned_keepers.end()) {
      try {
        digest = md5_file_binary(it->second, env.fs);
      } catch (const std::exception&) {
        // An unreadable keeper: an empty digest, as the report gives a keeper it cannot read.
      }
    }
    known.emplace(kept, std::move(digest));
  }
  // The report folder holds the sources; a preview makes no folder, not even that one.
  std::string report;
  if (env.fs.kind(p.report_dir) == FileKind::folder) {
    report =
        write_report(out.pairs, p.report_dir, p.qlog, env.fs, nullptr, known, PREVIEW_REPORT_NAME);
  } else {
    p.qlog.put("⚠️ 报告写入失败：报告所在的文件夹不存在：" + p.report_dir);
  }
  p.qlog.put("🔍 预览完成：将处理 " + std::to_string(processed) + " 个文件，发现重复 " +
             std::to_string(out.pairs.size()) + " 个；未改动任何文件。");
  return RunResult{processed, out.pairs.size(), report};
}

}  // namespace

Rule parse_rule(std::string_view rule) {
  if (rule == "text") return Rule::text;
  if (rule == "name") return Rule::name;
  return Rule::content;
}

RunResult run_rule(Rule rule, const RunParams& p, const Env& given, const RunOptions& options) {
  // The run's one pool of computing threads, shared by every part that works ahead.
  const PoolUse pool(given.pool, computing_threads(given.threads));
  const PoolUse io(given.io, io_threads(given.threads));
  Env env = given;
  env.pool = pool.get();
  env.io = io.get();
  RunRecord record = set_up_run(p, env, options.preview);  // 0 set up
  const std::unique_ptr<Grouping> grouping = make_grouping(rule, p, env);
  if (std::optional<RunResult> early = grouping->gather(record)) return *early;  // 1 gather

  // Optional only to be let go before the report, which needs none of what acting held.
  std::optional<Outcomes> acting;
  acting.emplace(p, env, grouping->take_states(), &record.failed, options.preview);
  Outcomes& out = *acting;
  const RuleWords& words = grouping->words();
  // The files that will be copied are asked of the disk ahead of the copying; where reading has
  // got follows from the batch the run is on.
  CopyPlan plan = options.preview || env.io == nullptr ? CopyPlan{} : grouping->copy_plan();
  const auto ahead = start_read_ahead(env, std::move(plan.files));
  bool stopped = false;
  for (std::size_t batch_number = 0; grouping->has_next(); ++batch_number) {
    if (p.stop_flag.is_set()) {
      p.qlog.put(std::string(words.stop_before_batch));
      if (!words.report_after_stop) return out.stopped();
      stopped = true;
      break;
    }
    if (ahead) ahead->reached(plan.batch_starts.at(batch_number));
    const Batch batch = grouping->next_batch(out);  // 2 group
    if (batch.stopped) return out.stopped();
    for (const Group& g : batch.groups) {
      act_on_group(g, batch.read, p, env, out, grouping->lines_of(g));  // 3 plan, 4 act
    }
    grouping->after_batch(batch);
  }
  out.settle();
  // A stage a stop cut short stays as far as it got.
  if (env.progress && !stopped) {
    env.progress->finish_stage();
    env.progress->set_outcome(RunOutcome::finished);
  }
  if (options.preview) return close_preview(out, grouping->processed(out), p, env);
  const std::size_t processed = grouping->processed(out);
  const DupGroups pairs = std::move(out.pairs);
  KnownDigests digests = out.digests.take();
  acting.reset();  // the noted states and the names of the run's folders: a run's largest tables
  return finish_run(pairs, processed, words.done_prefix, record, p, env,
                    std::move(digests));  // 5 report
}

std::optional<std::vector<Group>> form_groups(Rule rule, const RunParams& p, const Env& given) {
  const PoolUse pool(given.pool, computing_threads(given.threads));
  const PoolUse io(given.io, io_threads(given.threads));
  Env env = given;
  env.pool = pool.get();
  env.io = io.get();
  RunRecord record;
  const std::unique_ptr<Grouping> grouping = make_grouping(rule, p, env);
  if (grouping->gather(record)) return std::nullopt;
  // A preview's outcomes: a batch may wait on them, and they touch nothing.
  Outcomes out(p, env, grouping->take_states(), &record.failed, /*preview=*/true);
  std::vector<Group> all;
  while (grouping->has_next()) {
    if (p.stop_flag.is_set()) {
      p.qlog.put(std::string(grouping->words().stop_before_batch));
      return std::nullopt;
    }
    Batch batch = grouping->next_batch(out);
    if (batch.stopped) return std::nullopt;
    std::move(batch.groups.begin(), batch.groups.end(), std::back_inserter(all));
  }
  return all;
}

}  // namespace dedup::engine
