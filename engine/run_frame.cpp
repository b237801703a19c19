// The run frame shared by the three rules: keeper placement, duplicate disposal, set-up and close.
#include "engine/run_frame.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "common/errors.h"
#include "common/path_forms.h"
#include "doctext/extract.h"

namespace dedup::engine {
Env real_env() {
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
#ifdef _WIN32
  // Twice the cores: nothing is read ahead there (prefetch does nothing), and extraction and
  // digests wait on the disk about as long as they compute; a thread waiting on a read would
  // otherwise leave its core idle (on a cold cache, four threads scanned documents about 1.6 times
  // as fast as two on two cores before reading ahead).
  const std::size_t threads = std::max<std::size_t>(4, 2 * cores);
#else
  // One a core, two at least: the files the threads read are asked of the disk ahead of them, so
  // they seldom wait on it, and more threads only take turns on the cores (on two cores the text
  // scan ran about 5 % faster with two than with four, and content grouping as fast).
  const std::size_t threads = std::max<std::size_t>(2, cores);
#endif
  return Env{real_file_system(),
             [](const std::string& path) { return doctext::extract_text(path); },
             threads,
             [](const std::string& path, std::string_view bytes) {
               return doctext::extract_text_of_bytes(path, bytes);
             },
             [](const std::string& path, doctext::TextSink& sink) {
               return doctext::stream_text(path, sink);
             },
             [](const std::string& path, std::string_view bytes, doctext::TextSink& sink) {
               return doctext::stream_text_of_bytes(path, bytes, sink);
             }};
}

bool text_into(const Env& env, const std::string& path, const std::string* bytes,
               doctext::TextSink& sink) {
  std::optional<std::string> text;
  if (bytes != nullptr && env.stream_bytes) return env.stream_bytes(path, *bytes, sink);
  if (bytes != nullptr && env.extract_bytes) {
    text = env.extract_bytes(path, *bytes);
  } else if (env.stream) {
    return env.stream(path, sink);
  } else if (env.extract) {
    text = env.extract(path);
  }
  if (!text) return false;
  sink.append(*text);
  return true;
}

Outcomes::Outcomes(const RunParams& p, const Env& env, NotedStates noted, FailedFiles* failed)
    : states(std::move(noted)),
      failed(failed ? *failed : own_failed),
      digests(env.fs, env.threads > 1),
      lane(p.qlog, env.fs, env.threads > 1 && p.op_mode != "copy") {}

RunResult Outcomes::stopped() {
  settle();
  return {kept, pairs.size(), ""};
}

namespace {

/// Readies an action on `src`: waits until no pending removal of another name of the same file is
/// left, so that the action finds the file as a run removing each source in turn would, and returns
/// the state the file must still be in.
std::optional<FileState> ready_source(const std::string& src, Outcomes& out) {
  const std::optional<FileState> noted = out.states.noted(src);
  if (noted) out.lane.wait_for_file(*noted);
  return out.states.expected(src);
}

/// The lane's part of an action: its rest, noting what a removal of a hard link changed, and
/// then, when asked, that the whole action succeeded.
RemovalLane::Rest lane_rest(ActionRest rest, Outcomes& out,
                            std::shared_ptr<std::atomic<bool>> done = nullptr) {
  if (!rest) {
    if (done) done->store(true);
    return {};
  }
  return [rest = std::move(rest), &out, done = std::move(done)] {
    if (const std::optional<Relinked> change = rest()) out.states.relinked(*change);
    if (done) done->store(true);
  };
}

/// Throws unless the content a duplicate shares with its keeper is safe without the duplicate:
/// the keeper placed, or still in its source as compared. A keeper saved again during the run is
/// no longer that content, and deleting its duplicate would lose the last copy of it.
void require_keeper_safe(const KeeperFate& keeper, const std::string& dup, Outcomes& out,
                         FileSystem& fs) {
  if (const std::optional<FileState> noted = out.states.noted(keeper.src)) {
    out.lane.wait_for_file(*noted);  // the keeper's own action finished first
  }
  if (keeper.placed->load()) return;
  if (const std::optional<FileState> expected = out.states.expected(keeper.src)) {
    try {
      if (unchanged(*expected, fs.state(keeper.src))) return;
    } catch (const std::exception&) {
      // Gone or unreadable: not safe.
    }
  }
  throw FileError("delete", dup, make_error_code(FileFault::keeper_changed));
}

}  // namespace

void await_removals_of(const std::vector<std::string>& paths, Outcomes& out) {
  for (const std::string& path : paths) {
    if (const std::optional<FileState> noted = out.states.noted(path)) {
      out.lane.wait_for_file(*noted);
    }
  }
}

std::string place_keeper(const std::string& keeper, const RunParams& p, const Env& env,
                         Outcomes& out, const FailureLines& lines, bool paired, KeeperFate* fate) {
  // Planning and the folder are not guarded: a failure here ends the run.
  const std::string planned =
      make_kept_dst(p.src_dir, keeper, p.out_dir, p.root_for_file, p.root_alias);
  ensure_dir(folder_of(planned), env.fs);
  std::string kept_dst = planned;
  // Something already at the kept destination (say, an earlier run's only copy after a move) is
  // never overwritten: the keeper takes the next free name beside it.
  const ExistsCheck exists = [&out](const std::string& path) { return out.lane.exists(path); };
  if (exists(planned)) {
    kept_dst = make_unique_path(folder_of(planned), base_name(planned), exists);
    p.qlog.put("⚠️ 输出目录中已有同名文件，保留文件改存为：" + kept_dst + "（未覆盖：" +
               planned + "）");
  }
  const std::string failed = std::string(lines.tag) + " " + std::string(lines.keep_failed) + ": " +
                             keeper + " -> " + kept_dst + " (";
  try {
    const std::optional<FileState> expected = ready_source(keeper, out);
    ActionRest rest = begin_keep(keeper, kept_dst, p.op_mode, env.fs, expected);
    out.lane.finish(lane_rest(std::move(rest), out, fate ? fate->placed : nullptr), kept_dst,
                    [&out, failed, keeper, kept_dst, paired](
                        const std::exception* e) -> std::optional<std::string> {
                      if (e) {
                        out.failed.add(keeper);
                        return failed + e->what() + ")";
                      }
                      ++out.kept;
                      if (paired) out.digests.offer(kept_dst);
                      return std::nullopt;
                    },
                    out.states.noted(keeper));
  } catch (const std::exception& e) {
    out.failed.add(keeper);
    p.qlog.put(failed + e.what() + ")");
  }
  return kept_dst;
}

void dispose_duplicate(const std::string& dup, const std::string& kept_dst, const RunParams& p,
                       const Env& env, Outcomes& out, const FailureLines& lines,
                       const KeeperFate* keeper) {
  const bool deleting = p.op_mode == "delete";
  std::string rep_dst;
  auto failed = [&]() {
    return deleting ? std::string(lines.tag) + " 删除重复失败: " + dup + " ("
                    : std::string(lines.tag) + " 处理重复失败: " + dup + " -> " + rep_dst + " (";
  };
  try {
    if (!deleting) {
      rep_dst = make_unique_path(p.repeat_dir, base_name(dup),
                                 [&out](const std::string& path) { return out.lane.exists(path); });
      ensure_dir(folder_of(rep_dst), env.fs);
    }
    if (deleting && keeper) require_keeper_safe(*keeper, dup, out, env.fs);
    const std::optional<FileState> expected = ready_source(dup, out);
    ActionRest rest = begin_dup(dup, rep_dst, p.op_mode, env.fs, expected);
    out.lane.finish(lane_rest(std::move(rest), out), rep_dst,
                    [&out, kept_dst, dup, failed = failed()](
                        const std::exception* e) -> std::optional<std::string> {
                      if (e) {
                        out.failed.add(dup);
                        return failed + e->what() + ")";
                      }
                      out.pairs.emplace_back(kept_dst, dup);
                      return std::nullopt;
                    },
                    out.states.noted(dup));
  } catch (const std::exception& e) {
    out.failed.add(dup);
    p.qlog.put(failed() + e.what() + ")");
  }
}

void act_on_group(const Group& g, const RunParams& p, const Env& env, Outcomes& out,
                  const FailureLines& lines) {
  // Each file counts once acted on, with the size it had when the run looked at it.
  const auto acted = [&](const std::string& f) {
    if (env.progress) env.progress->add(1, out.states.noted(f).value_or(FileState{}).size);
  };
  std::string first_dst;
  KeeperFate first;
  for (std::size_t i = 0; i < g.keepers.size(); ++i) {
    std::string kept_dst = place_keeper(g.keepers[i], p, env, out, lines,
                                        i == 0 && !g.duplicates.empty(), i == 0 ? &first : nullptr);
    if (i == 0) first_dst = std::move(kept_dst);
    acted(g.keepers[i]);
  }
  first.src = g.keepers.empty() ? std::string() : g.keepers.front();
  // Every duplicate pairs with the first keeper's destination, even when placing it failed; the
  // report then shows an empty digest for that keeper.
  const KeeperFate* keeper = g.same_content && !g.keepers.empty() ? &first : nullptr;
  for (const auto& dup : g.duplicates) {
    dispose_duplicate(dup, first_dst, p, env, out, lines, keeper);
    acted(dup);
  }
}

RunRecord set_up_run(const RunParams& p, const Env& env) {
  RunRecord record{std::chrono::steady_clock::now(), {}};
  if (env.progress) env.progress->start_run();
  ensure_dir(p.out_dir, env.fs);
  if (p.op_mode != "delete") ensure_dir(p.repeat_dir, env.fs);
  return record;
}

RunResult finish_run(const DupGroups& dup_groups, std::size_t processed,
                     std::string_view done_prefix, const RunRecord& record, const RunParams& p,
                     const Env& env, const KnownDigests& known) {
  std::string report_path =
      write_report(dup_groups, p.report_dir, p.qlog, env.fs, env.threads, known);
  // The elapsed time includes writing the report.
  p.qlog.put(std::string(done_prefix) + "：处理 " + std::to_string(processed) +
             " 个文件，发现重复 " + std::to_string(dup_groups.size()) + " 个；耗时 " +
             elapsed_text(record) + "s");
  if (const std::size_t failed = record.failed.count(); failed > 0) {
    p.qlog.put("⚠️ 有 " + std::to_string(failed) + " 个文件处理失败，详见上方日志。");
    if (env.progress) env.progress->set_failed_files(failed);
  }
  return RunResult{processed, dup_groups.size(), std::move(report_path)};
}

std::string elapsed_text(const RunRecord& record) {
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - record.start;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", dt.count());
  return buffer;
}

}  // namespace dedup::engine
