// Window responsiveness during a run: how late a scheduled `after` event fires on the window's
// thread while the worker runs a rule over 20,000 files, against the same measurement with the
// window idle, in the same process. Needs a display (run under xvfb-run).
// Usage: bench_responsive [files=20000] [rule=content]
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "window/app.h"
#include "window/dialogs.h"
#include "window/tcl_interp.h"

namespace {

using Clock = std::chrono::steady_clock;
using dedup::window::App;
using dedup::window::Dialogs;
using dedup::window::FileType;
using dedup::window::Interp;

// Answers yes and chooses nothing: the benchmark never shows a box.
class YesDialogs : public Dialogs {
 public:
  std::string ask_folder(const std::string&) override { return {}; }
  std::vector<std::string> ask_open_files(const std::string&,
                                          const std::vector<FileType>&) override {
    return {};
  }
  void show_warning(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "unexpected warning %s: %s\n", title.c_str(), text.c_str());
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return true; }
};

// A tree of `n` small text files, 100 per folder; every fourth repeats an earlier one.
void make_tree(const std::string& root, int n) {
  for (int i = 0; i < n; ++i) {
    const std::string folder = root + "/d" + std::to_string(i / 100);
    if (i % 100 == 0) std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/f" + std::to_string(i) + ".txt", std::ios::binary);
    const int content = i % 4 == 3 ? i - 3 : i;
    out << "document " << content << '\n'
        << std::string(static_cast<std::size_t>(content % 500), 'x');
  }
}

struct Delays {
  std::vector<double> ms;
  double percentile(double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
  }
};

// Schedules a 20 ms `after` event again and again while `keep_going()` holds, running the event
// loop, and records how late each one fires.
template <class Pred>
Delays measure(Interp& tk, Pred keep_going) {
  constexpr int interval_ms = 20;
  Delays d;
  bool fired = true;
  Clock::time_point due;
  while (keep_going()) {
    if (fired) {
      fired = false;
      due = Clock::now() + std::chrono::milliseconds(interval_ms);
      tk.after(interval_ms, [&] {
        d.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
        fired = true;
      });
    }
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
  while (!fired) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string rule = argc > 2 ? argv[2] : "content";
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "bench_responsive needs a display (xvfb-run)\n");
    return 2;
  }
  Tcl_FindExecutable(argv[0]);
  Interp tk;
  tk.init_tcl();
  tk.init_tk();
  YesDialogs dialogs;
  auto app = std::make_unique<App>(tk, ".", dialogs);

  char pattern[] = "/tmp/bench_responsive_XXXXXX";
  const std::string work = ::mkdtemp(pattern);
  auto t0 = Clock::now();
  make_tree(work + "/src", files);
  auto t1 = Clock::now();
  app->add_inputs({work + "/src"});
  auto t2 = Clock::now();
  std::printf("corpus written in %.1f s, added to the list in %.2f s\n",
              std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
  app->set(app->var_rule, rule);
  std::printf("files resolved: %zu, rule: %s\n", app->resolved_files->size(), rule.c_str());

  // Baseline: the same schedule with the window idle, for as long as a second.
  const auto idle_until = Clock::now() + std::chrono::seconds(1);
  Delays idle = measure(tk, [&] { return Clock::now() < idle_until; });

  const auto start = Clock::now();
  app->on_start();
  Delays busy = measure(tk, [&] { return app->worker_running.load() || app->_ui_locked; });
  const double run_s = std::chrono::duration<double>(Clock::now() - start).count();

  const double idle_p50 = idle.percentile(0.5), idle_max = idle.percentile(1.0);
  const double busy_p50 = busy.percentile(0.5), busy_p99 = busy.percentile(0.99),
               busy_max = busy.percentile(1.0);
  std::printf("run: %.1f s, %zu events during the run\n", run_s, busy.ms.size());
  std::printf("after-event delay idle:  median %.2f ms, max %.2f ms\n", idle_p50, idle_max);
  std::printf("after-event delay busy:  median %.2f ms, p99 %.2f ms, max %.2f ms\n", busy_p50,
              busy_p99, busy_max);
  std::printf("busy max / idle max: %.1fx\n", idle_max > 0 ? busy_max / idle_max : 0.0);

  app.reset();
  std::filesystem::remove_all(work);
  return busy_max < 300 ? 0 : 1;
}
