// dedup_driver: runs one rule over a folder (or a list of files) as the window's worker does, and
// prints every log line as the log pane shows it, then the run's result.
//
//   dedup_driver <rule> <mode> <src> <out> <dup> <report> [<list_file>] [--exts TEXT]
//                [--trace FILE]
//   dedup_driver --stage <group-content|group-text|scan-text|extract-seq|print-text> <src>
//                [<list_file>]
//                [--exts TEXT]
//
// <rule> is "content", "text" or "name"; <mode> "copy", "move" or "delete". Without a list file the
// source folder is resolved as a folder dropped on the window would be (sorted, every file mapped
// to its root). A list file holds one path a line, UTF-8. --exts is the extension filter text
// (".txt;.docx;.pdf"); it defaults to empty, which means every file. --trace writes the run's
// progress counters to FILE every 100 ms, one reading a line, as the window's pump reads them (the
// progress tests replay such traces).
// The stages run one part of a run on its own, for the benchmarks: the content rule's grouping,
// the text-only rule's grouping (printed one group a line: the keepers, then the duplicates,
// separated by tabs), the text-only rule's scan, the extraction of every document's text one
// after another, and every document's text printed after its path.
//
// Exit status: 0 when the run ended (finished or stopped), 1 when a failure escaped the rule (the
// "❌ 发生错误：" line), 2 on wrong arguments.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log_queue.h"
#include "common/path_forms.h"
#include "common/stop_flag.h"
#include "common/time_zone.h"
#include "doctext/extract.h"
#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "engine/group_by_text.h"
#include "engine/run_frame.h"
#include "engine/run_rule.h"
#include "engine/run_progress.h"
#include "window/inputs.h"
#include "window/run_control.h"

namespace {

using dedup::LogItem;
using dedup::LogQueue;
using dedup::StopFlag;
namespace engine = dedup::engine;
namespace window = dedup::window;

constexpr const char* kErrorPrefix = "❌ 发生错误：";

int usage() {
  std::cerr << "usage: dedup_driver <rule> <mode> <src> <out> <dup> <report> [<list_file>] "
               "[--exts TEXT] [--trace FILE]\n"
               "       dedup_driver --stage <group-content|group-text|scan-text|extract-seq|print-text> <src> "
               "[<list_file>] [--exts TEXT]\n";
  return 2;
}

std::optional<std::vector<std::string>> read_list(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files.push_back(line);
  }
  return files;
}

/// The files, roots and aliases of a run: the list file's paths as given (placed relative to
/// `src`), or `src` resolved as the window resolves a dropped folder.
struct Inputs {
  dedup::Snapshot<std::vector<std::string>> files;
  dedup::Snapshot<engine::FileRoots> root_for_file;
  dedup::Snapshot<engine::PathMap> root_alias;
  std::string src_dir;
};

std::optional<Inputs> gather(const std::string& src, const std::optional<std::string>& list_file,
                             const std::string& exts_text) {
  Inputs in;
  if (list_file) {
    auto files = read_list(*list_file);
    if (!files) {
      std::cerr << "dedup_driver: cannot read " << *list_file << "\n";
      return std::nullopt;
    }
    in.files = std::move(*files);
    in.src_dir = src;
    return in;
  }
  window::Resolution r = window::resolve_sources({src}, exts_text);
  in.files = std::move(r.resolved_files);
  in.root_for_file = window::file_roots_of(in.files, r);
  in.root_alias = std::move(r.root_alias);
  in.src_dir = r.primary_root.empty() ? src : r.primary_root;
  return in;
}

/// Prints the queue's lines as the log pane shows them (each followed by a line end) until the
/// run-finished item; returns whether the run's error line went by.
bool pump(LogQueue& qlog) {
  bool failed = false;
  for (;;) {
    for (LogItem& item : qlog.drain()) {
      if (item.kind == LogItem::Kind::run_finished) {
        std::cout.flush();
        return failed;
      }
      if (item.text.rfind(kErrorPrefix, 0) == 0) failed = true;
      std::cout << item.text << '\n';
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

const char* stage_name(engine::RunStage stage) {
  switch (stage) {
    case engine::RunStage::scan:
      return "scan";
    case engine::RunStage::compare_and_output:
      return "compare_and_output";
    case engine::RunStage::output:
      return "output";
    case engine::RunStage::none:
      break;
  }
  return "none";
}

std::string count_text(std::optional<std::uint64_t> n) { return n ? std::to_string(*n) : "-"; }

/// Writes a reading of `progress` to `out` every 100 ms until `done`, then a last one.
void record_trace(const engine::RunProgress& progress, const std::atomic<bool>& done,
                  std::ostream& out) {
  const auto start = std::chrono::steady_clock::now();
  out << "# seconds stage files_done files_total bytes_done bytes_total\n";
  for (bool last = false; !last;) {
    last = done.load();
    const engine::StageCounts c = progress.read();
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", t.count());
    out << seconds << ' ' << stage_name(c.stage) << ' ' << c.files_done << ' '
        << count_text(c.files_total) << ' ' << c.bytes_done << ' ' << count_text(c.bytes_total)
        << '\n';
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int run_rule(const std::string& rule, engine::Mode mode, const Inputs& in,
             const std::string& out, const std::string& dup, const std::string& report,
             const std::string& exts_text, const std::string& trace_file) {
  LogQueue qlog;
  StopFlag stop_flag;
  engine::RunResult result;
  engine::RunProgress progress;
  engine::Env env = engine::real_env();
  std::ofstream trace;
  if (!trace_file.empty()) {
    trace.open(trace_file, std::ios::binary);
    if (!trace) {
      std::cerr << "dedup_driver: cannot write " << trace_file << "\n";
      return 2;
    }
    env.progress = &progress;
  }
  std::atomic<bool> run_over{false};
  std::thread recorder;
  if (env.progress) recorder = std::thread([&] { record_trace(progress, run_over, trace); });
  const window::RunSnapshot snap{.files = in.files,
                                 .root_for_file = in.root_for_file,
                                 .root_alias = in.root_alias,
                                 .src_dir = in.src_dir,
                                 .out_dir = out,
                                 .repeat_dir = dup,
                                 .report_dir = report,
                                 .exts = window::parse_exts(exts_text),
                                 .rule = rule,
                                 .mode = mode};
  // The window's own worker, on a thread of its own as in the window.
  std::thread worker([&] { result = window::run_worker(snap, qlog, stop_flag, nullptr, env); });
  const bool failed = pump(qlog);
  worker.join();
  run_over.store(true);
  if (recorder.joinable()) recorder.join();
  std::cout << "RunResult: processed=" << result.processed << " duplicates=" << result.duplicates
            << " report=" << result.report_path << "\n";
  return failed ? 1 : 0;
}

/// One part of a run on its own; prints what it found so that its work cannot be skipped.
int run_stage(const std::string& stage, const Inputs& in) {
  LogQueue qlog;
  StopFlag stop_flag;
  const engine::RunParams p{.src_dir = in.src_dir,
                            .op_mode = engine::Mode::copy,
                            .qlog = qlog,
                            .stop_flag = stop_flag,
                            .files_list = in.files,
                            .root_for_file = in.root_for_file,
                            .root_alias = in.root_alias};
  const engine::Env env = engine::real_env();
  if (stage == "group-content") {
    const auto groups = engine::form_groups(engine::Rule::content, p, env);
    std::size_t dups = 0;
    for (const auto& g : *groups) dups += g.duplicates.size();
    std::cout << "groups=" << groups->size() << " duplicates=" << dups << "\n";
  } else if (stage == "group-text") {
    const auto groups = engine::form_groups(engine::Rule::text, p, env);
    for (const auto& g : groups.value()) {
      const char* sep = "";
      for (const auto* part : {&g.keepers, &g.duplicates}) {
        for (const auto& f : *part) {
          std::cout << sep << f;
          sep = "\t";
        }
      }
      std::cout << '\n';
    }
  } else if (stage == "scan-text") {
    const engine::TextScan scan = engine::scan_text_buckets(*in.files, p, env);
    std::cout << "scanned=" << scan.scanned << " buckets=" << scan.buckets.size() << "\n";
  } else if (stage == "extract-seq") {
    std::size_t documents = 0;
    std::size_t bytes = 0;
    for (const std::string& f : *in.files) {
      if (!dedup::doctext::has_text_extension(f)) continue;
      ++documents;
      if (auto text = dedup::doctext::extract_text(f)) bytes += text->size();
    }
    std::cout << "documents=" << documents << " text_bytes=" << bytes << "\n";
  } else if (stage == "print-text") {
    // Each document's text as the rules read it, after its path: to see why two do not group.
    for (const std::string& f : *in.files) {
      const auto text = dedup::doctext::extract_text(f);
      std::cout << "=== " << f << (text ? "" : " (no usable text)") << "\n" << text.value_or("") << "\n";
    }
  } else {
    return usage();
  }
  for (LogItem& item : qlog.drain()) {
    if (item.kind == LogItem::Kind::line) std::cout << item.text << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dedup::read_time_zone_once();  // as the window's main does
  std::vector<std::string> args;
  std::string exts_text;
  std::string trace_file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--exts") {
      if (i + 1 >= argc) return usage();
      exts_text = argv[++i];
    } else if (a == "--trace") {
      if (i + 1 >= argc) return usage();
      trace_file = argv[++i];
    } else {
      args.push_back(a);
    }
  }
  try {
    if (!args.empty() && args[0] == "--stage") {
      if (args.size() < 3 || args.size() > 4) return usage();
      const std::optional<std::string> list =
          args.size() == 4 ? std::optional<std::string>(args[3]) : std::nullopt;
      const auto in = gather(args[2], list, exts_text);
      return in ? run_stage(args[1], *in) : 2;
    }
    if (args.size() < 6 || args.size() > 7) return usage();
    // A mistyped mode must never run, least of all as a deletion: refused before anything else.
    const std::optional<engine::Mode> mode = engine::parse_mode(args[1]);
    if (!mode) {
      std::cerr << "dedup_driver: unknown mode \"" << args[1] << "\" (copy, move or delete)\n";
      return 2;
    }
    const std::optional<std::string> list =
        args.size() == 7 ? std::optional<std::string>(args[6]) : std::nullopt;
    const auto in = gather(args[2], list, exts_text);
    if (!in) return 2;
    return run_rule(args[0], *mode, *in, args[3], args[4], args[5], exts_text, trace_file);
  } catch (const std::exception& e) {
    // Only resolving the inputs can get here; the run's own failures end as its error line.
    std::cerr << "dedup_driver: " << e.what() << "\n";
    return 1;
  }
}
