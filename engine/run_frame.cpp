// The run frame shared by the three rules: the environment, the set-up and the close of a run.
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

RunRecord set_up_run(const RunParams& p, const Env& env, bool preview) {
  RunRecord record{std::chrono::steady_clock::now(), {}};
  if (env.progress) env.progress->start_run();
  if (preview) return record;  // a preview makes no folder
  record.report_at_start = report_state_at_start(p.report_dir, env.fs);
  ensure_dir(p.out_dir, env.fs);
  if (p.op_mode != Mode::delete_duplicates) ensure_dir(p.repeat_dir, env.fs);
  return record;
}

RunResult finish_run(const DupGroups& dup_groups, std::size_t processed,
                     std::string_view done_prefix, const RunRecord& record, const RunParams& p,
                     const Env& env, const KnownDigests& known) {
  std::string report_path = write_report(dup_groups, p.report_dir, p.qlog, env.fs, env.pool, known,
                                         REPORT_NAME, &record.report_at_start);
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
