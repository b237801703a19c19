// The run frame shared by the three rules: keeper placement, duplicate disposal, set-up and close.
#include "engine/run_frame.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "common/path_forms.h"
#include "doctext/extract.h"

namespace dedup::engine {
namespace {

ExistsCheck exists_on(FileSystem& fs) {
  return [&fs](const std::string& path) { return fs.exists(path); };
}

}  // namespace

Env real_env() {
  // Twice the cores: extraction and digests wait on the disk about as long as they compute, and a
  // thread waiting on a read would otherwise leave its core idle (on a cold cache, four threads
  // scan documents about 1.6 times as fast as two on two cores).
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return Env{real_file_system(),
             [](const std::string& path) { return doctext::extract_text(path); },
             std::max<std::size_t>(4, 2 * cores)};
}

Placed place_keeper(const std::string& keeper, const RunParams& p, const Env& env,
                    const FailureLines& lines) {
  // Planning and the folder are not guarded: a failure here ends the run.
  const std::string planned =
      make_kept_dst(p.src_dir, keeper, p.out_dir, p.root_for_file, p.root_alias);
  ensure_dir(folder_of(planned), env.fs);
  Placed placed{planned, false};
  // Something already at the kept destination (say, an earlier run's only copy after a move) is
  // never overwritten: the keeper takes the next free name beside it.
  if (env.fs.exists(planned)) {
    placed.kept_dst = make_unique_path(folder_of(planned), base_name(planned), exists_on(env.fs));
    p.qlog.put("⚠️ 输出目录中已有同名文件，保留文件改存为：" +
               placed.kept_dst + "（未覆盖：" + planned + "）");
  }
  try {
    do_keep(keeper, placed.kept_dst, p.op_mode, env.fs);
    placed.ok = true;
  } catch (const std::exception& e) {
    p.qlog.put(std::string(lines.tag) + " " + std::string(lines.keep_failed) + ": " + keeper +
               " -> " + placed.kept_dst + " (" + e.what() + ")");
  }
  return placed;
}

bool dispose_duplicate(const std::string& dup, const std::string& kept_dst, const RunParams& p,
                       const Env& env, DupGroups& dup_groups, const FailureLines& lines) {
  const bool deleting = p.op_mode == "delete";
  std::string rep_dst;
  try {
    if (deleting) {
      do_dup(dup, "", p.op_mode, env.fs);
    } else {
      rep_dst = make_unique_path(p.repeat_dir, base_name(dup), exists_on(env.fs));
      ensure_dir(folder_of(rep_dst), env.fs);
      do_dup(dup, rep_dst, p.op_mode, env.fs);
    }
  } catch (const std::exception& e) {
    if (deleting) {
      p.qlog.put(std::string(lines.tag) + " 删除重复失败: " + dup + " (" + e.what() + ")");
    } else {
      p.qlog.put(std::string(lines.tag) + " 处理重复失败: " + dup + " -> " + rep_dst + " (" +
                 e.what() + ")");
    }
    return false;
  }
  dup_groups.emplace_back(kept_dst, dup);
  return true;
}

std::size_t act_on_group(const Group& g, const RunParams& p, const Env& env, DupGroups& dup_groups,
                         const FailureLines& lines) {
  std::size_t placed_ok = 0;
  std::string first_dst;
  for (std::size_t i = 0; i < g.keepers.size(); ++i) {
    Placed placed = place_keeper(g.keepers[i], p, env, lines);
    if (placed.ok) ++placed_ok;
    if (i == 0) first_dst = std::move(placed.kept_dst);
  }
  // Every duplicate pairs with the first keeper's destination, even when placing it failed; the
  // report then shows an empty digest for that keeper.
  for (const auto& dup : g.duplicates) dispose_duplicate(dup, first_dst, p, env, dup_groups, lines);
  return placed_ok;
}

RunClock set_up_run(const RunParams& p, const Env& env) {
  RunClock clock{std::chrono::steady_clock::now()};
  ensure_dir(p.out_dir, env.fs);
  if (p.op_mode != "delete") ensure_dir(p.repeat_dir, env.fs);
  return clock;
}

RunResult finish_run(const DupGroups& dup_groups, std::size_t processed,
                     std::string_view done_prefix, const RunClock& clock, const RunParams& p,
                     const Env& env) {
  std::string report_path = write_report(dup_groups, p.report_dir, p.qlog, env.fs);
  // The elapsed time includes writing the report.
  p.qlog.put(std::string(done_prefix) + "：处理 " + std::to_string(processed) +
             " 个文件，发现重复 " + std::to_string(dup_groups.size()) + " 个；耗时 " +
             elapsed_text(clock) + "s");
  return RunResult{processed, dup_groups.size(), std::move(report_path)};
}

std::string elapsed_text(const RunClock& clock) {
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - clock.start;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", dt.count());
  return buffer;
}

}  // namespace dedup::engine
