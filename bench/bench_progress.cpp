// The cost of the progress counters: each rule run in "copy" over the same files with the counters
// (read every 100 ms by another thread, as the window's pump reads them) and without, the two kinds
// taking turns (without, with, with, without, ...) so that a slow spell of the machine falls on
// both alike. Prints the median wall and CPU time of each kind and their ratio. On a busy machine
// that ratio moves by more than the counters cost, so it also times the counting alone: a scan's
// and a placing's count of every file (a size looked up, two atomic additions each), as a share
// of the fastest run.
//
//   bench_progress <source folder> [rounds (default 7)] [work folder (default a fresh /tmp folder)]
//
// The source is resolved as a folder dropped on the window would be; bench/make_corpus writes one.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/log_queue.h"
#include "common/stop_flag.h"
#include "common/time_zone.h"
#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "engine/group_by_text.h"
#include "engine/run_progress.h"
#include "engine/source_states.h"
#include "window/inputs.h"

namespace {

namespace fs = std::filesystem;
namespace engine = dedup::engine;

struct Times {
  double wall = 0;
  double cpu = 0;
};

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// One run of `rule` into fresh folders under `work`; with `counted`, a thread reads the counters
/// every 100 ms while it goes, as the window does.
Times run_once(const std::string& rule, const dedup::window::Resolution& in,
               const std::string& work, bool counted) {
  for (const char* d : {"out", "dup", "rep"}) fs::remove_all(work + "/" + d);
  fs::create_directories(work + "/rep");
  dedup::LogQueue qlog;
  dedup::StopFlag stop;
  const dedup::Snapshot<std::vector<std::string>> files = in.resolved_files;
  const engine::RunParams p{.src_dir = in.primary_root,
                            .out_dir = work + "/out",
                            .repeat_dir = work + "/dup",
                            .report_dir = work + "/rep",
                            .op_mode = dedup::engine::Mode::copy,
                            .qlog = qlog,
                            .stop_flag = stop,
                            .files_list = files,
                            .root_for_file = dedup::window::file_roots_of(files, in),
                            .root_alias = in.root_alias};
  engine::RunProgress progress;
  engine::Env env = engine::real_env();
  if (counted) env.progress = &progress;
  std::atomic<bool> done{false};
  std::thread reader;
  if (counted) {
    reader = std::thread([&] {
      while (!done.load()) {
        (void)progress.read();  // atomic loads: never left out
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (rule == "text") {
    engine::dedupe_process_text_only(p, env);
  } else if (rule == "name") {
    engine::dedupe_process_by_name(p, env);
  } else {
    engine::dedupe_process(p, env);
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
  const double cpu = cpu_seconds() - cpu0;
  done.store(true);
  if (reader.joinable()) reader.join();
  qlog.drain();
  return {wall.count(), cpu};
}

}  // namespace

int main(int argc, char** argv) {
  dedup::read_time_zone_once();
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_progress <source folder> [rounds] [work folder]\n");
    return 2;
  }
  const std::string src = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  std::string work = argc > 3 ? argv[3] : "";
  if (work.empty()) {
    std::string pattern = "/tmp/bench_progress_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    work = pattern;
  }
  const dedup::window::Resolution in = dedup::window::resolve_sources({src}, ".txt;.docx;.pdf");
  std::printf("%zu files, %d rounds of each kind per rule, %u cores\n", in.resolved_files.size(),
              rounds, std::thread::hardware_concurrency());
  run_once("content", in, work, false);  // warms the page cache for every rule alike

  std::printf("%-8s %12s %12s %8s   %12s %12s %8s\n", "rule", "wall off s", "wall on s", "ratio",
              "CPU off s", "CPU on s", "ratio");
  double fastest = 1e300;
  for (const std::string rule : {"content", "text", "name"}) {
    std::vector<double> wall[2], cpu[2];
    for (int r = 0; r < rounds; ++r) {
      for (bool counted : {r % 2 == 1, r % 2 == 0}) {
        const Times t = run_once(rule, in, work, counted);
        wall[counted].push_back(t.wall);
        cpu[counted].push_back(t.cpu);
      }
    }
    const double w0 = median(wall[0]), w1 = median(wall[1]);
    fastest = std::min({fastest, w0, w1});
    const double c0 = median(cpu[0]), c1 = median(cpu[1]);
    std::printf("%-8s %12.3f %12.3f %8.4f   %12.3f %12.3f %8.4f\n", rule.c_str(), w0, w1, w1 / w0,
                c0, c1, c1 / c0);
  }

  // The counting alone, as a run does it for every file: in the scan and again when placing.
  engine::NotedStates noted = engine::note_states(in.resolved_files, dedup::real_file_system());
  const std::size_t noted_count = noted.size();
  const std::uint64_t noted_total = engine::noted_bytes(noted);
  const engine::SourceStates states(std::move(noted));
  engine::RunProgress progress;
  constexpr int kPasses = 200;
  const auto t0 = std::chrono::steady_clock::now();
  for (int pass = 0; pass < kPasses; ++pass) {
    progress.start_run();
    progress.begin_stage(engine::RunStage::output, noted_count, noted_total);
    for (int count = 0; count < 2; ++count) {
      for (const std::string& f : in.resolved_files) {
        progress.add(1, states.noted(f).value_or(dedup::FileState{}).size);
      }
    }
  }
  const std::chrono::duration<double> counting = std::chrono::steady_clock::now() - t0;
  const double per_run = counting.count() / kPasses;
  std::printf("counting alone: %.1f us a run, %.3f %% of the fastest run (%.3f s)\n", per_run * 1e6,
              100 * per_run / fastest, fastest);
  fs::remove_all(work);
  return 0;
}
