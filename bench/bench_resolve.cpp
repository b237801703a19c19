// Times the resolution of 100,000 files in one folder tree against `find DIR -type f | sort` on the
// same tree, and the redraw of the list pane for those files against the resolution.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/gather_files.h"
#include "window/app.h"
#include "window/dialogs.h"
#include "window/inputs.h"
#include "window/tcl_interp.h"

// Builds a tree of empty files in a fresh temporary folder, times each step over it and judges by
// ratios, since absolute times depend on the machine. The steps go through best_cost, which adds
// the processor time that reap collects from child processes in the shared child_cpu. The resolved
// list is then handed to App for the redraw, so resolving must come first. The exit code is 0 when
// the wall-clock limits hold and the file count is right, 1 when not, and 2 when the folder can't
// be made.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using dedup::window::App;
using dedup::window::Interp;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRepeats = 5;

// Wall-clock and processor time of one step; the machine may be shared, so both are shown.
struct Cost {
  double wall = 1e300;
  double cpu = 1e300;
};

// Covers the threads of this process but not its children, whose time arrives through child_cpu.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double child_cpu = 0;  // processor time of the children reaped by find_and_sort

// Best of kRepeats runs, for wall and processor time separately.
Cost best_cost(const std::function<void()>& fn) {
  Cost best;
  for (int i = 0; i < kRepeats; ++i) {
    // Cleared for each run, so that one run's children aren't charged to the next.
    child_cpu = 0;
    const auto start = Clock::now();
    const double cpu_start = cpu_now();
    fn();
    // The two minima are kept apart and may come from different runs.
    best.cpu = std::min(best.cpu, cpu_now() - cpu_start + child_cpu);
    best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void reap(pid_t pid) {
  int status = 0;
  rusage usage{};
  // A signal can interrupt the wait, so it is repeated. wait4 also hands back the usage of this
  // one child.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  child_cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void make_tree(const std::string& root) {
  const char* exts[] = {".txt", ".docx", ".pdf"};
  for (int d = 0; d < kFolders; ++d) {
    // Fifty folders share a group: d = 123 lands in "分组 2/文件夹123", and the 1000 folders fill
    // groups 0 to 19.
    const std::string folder = root + "/分组 " + std::to_string(d / 50) + "/文件夹" +
                               std::to_string(d);
    std::filesystem::create_directories(folder);
    // The extensions rotate, giving 34 .txt, 33 .docx and 33 .pdf files a folder. All three are in
    // the filter main passes, so the whole tree should be found.
    for (int f = 0; f < kFilesPerFolder; ++f)
      std::ofstream(folder + "/报告 " + std::to_string(f) + exts[f % 3]);
  }
}

// Takes argv by value because the argument array needs writable strings. A negative in_fd leaves
// stdin as it is. The caller must reap the returned process.
pid_t spawn(std::vector<std::string> argv, int in_fd, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), argv[0]);
  return pid;
}

// find DIR -type f | sort > /dev/null, the two programs joined by a pipe (no shell).
void find_and_sort(const std::string& dir) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  FILE* null_out = std::fopen("/dev/null", "w");
  pid_t find_pid = spawn({"find", dir, "-type", "f"}, -1, pipe_fds[1]);
  // Has to come before sort is started: sort would inherit this write end and, holding it open
  // itself, never see the end of its input.
  close(pipe_fds[1]);
  pid_t sort_pid = spawn({"sort"}, pipe_fds[0], fileno(null_out));
  close(pipe_fds[0]);
  reap(find_pid);
  reap(sort_pid);
  std::fclose(null_out);
}

// Answers at once with nothing chosen or "no", so App gets the dialogs it requires without a
// window waiting for a user.
class NoDialogs : public dedup::window::Dialogs {
 public:
  std::string ask_folder(const std::string&) override { return {}; }
  std::vector<std::string> ask_open_files(const std::string&,
                                          const std::vector<dedup::window::FileType>&) override {
    return {};
  }
  void show_warning(const std::string&, const std::string&) override {}
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
};

}  // namespace

int main(int, char** argv) {
  char pattern[] = "/tmp/bench_resolve_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::string root = pattern;
  make_tree(root);
  // Sorting speed depends on the locale's collation, so the setting is printed with the results.
  const char* lc_all = std::getenv("LC_ALL");
  std::printf("tree: %d files in %d folders under %s (LC_ALL=%s)\n", kFolders * kFilesPerFolder,
              kFolders, root.c_str(), lc_all ? lc_all : "");

  find_and_sort(root);  // warm the cache for both sides
  const Cost baseline = best_cost([&] { find_and_sort(root); });
  // The walk alone, to tell its share from the rest of the resolution.
  const Cost walk = best_cost([&] {
    auto w = dedup::engine::walk_files(root, dedup::engine::ExtSet{".txt", ".docx", ".pdf"});
    while (w.next()) {
    }
  });
  dedup::window::Resolution r;
  // Each run overwrites r; the last list feeds the count check and the redraw.
  const Cost resolve =
      best_cost([&] { r = dedup::window::resolve_sources({root}, ".txt;.docx;.pdf"); });
  const double wall_ratio = resolve.wall / baseline.wall;
  const double cpu_ratio = resolve.cpu / baseline.cpu;
  std::printf("                  wall ms   cpu ms  wall ratio  cpu ratio\n");
  std::printf("find | sort      %8.1f %8.1f\n", baseline.wall * 1e3, baseline.cpu * 1e3);
  std::printf("walk_files alone %8.1f %8.1f  %10.2f %10.2f\n", walk.wall * 1e3, walk.cpu * 1e3,
              walk.wall / baseline.wall, walk.cpu / baseline.cpu);
  std::printf("resolve_sources  %8.1f %8.1f  %10.2f %10.2f  (limit 2.00: wall %s, cpu %s)\n",
              resolve.wall * 1e3, resolve.cpu * 1e3, wall_ratio, cpu_ratio,
              wall_ratio <= 2.0 ? "ok" : "TOO SLOW", cpu_ratio <= 2.0 ? "ok" : "TOO SLOW");
  // A resolution that missed files would look fast, so the count must be 1000 * 100. The processor
  // ratio is printed but doesn't decide the result.
  bool ok = wall_ratio <= 2.0 && r.resolved_files.size() == kFolders * kFilesPerFolder;

  const char* display = std::getenv("DISPLAY");
  // Tk can't start without a display; ok then keeps the verdict reached so far.
  if (display == nullptr || *display == '\0') {
    std::printf("list pane redraw: skipped (no display)\n");
  } else {
    Tcl_FindExecutable(argv[0]);
    Interp tk;
    tk.init_tcl();
    tk.init_tk();
    NoDialogs dialogs;
    App app(tk, ".", dialogs);
    app.input_sources = {root};
    app.resolved_files = r.resolved_files;
    const Cost redraw = best_cost([&] {
      app._refresh_file_display();
      // Tk puts off layout and drawing until it is idle; without this call the clock would stop
      // before that work was done.
      tk.call({"update", "idletasks"});
    });
    const double share = redraw.wall / resolve.wall;
    std::printf("list pane redraw %8.1f ms  ratio to resolve %.3f  (limit 1.00) %s\n",
                redraw.wall * 1e3, share, share <= 1.0 ? "ok" : "TOO SLOW");
    ok = ok && share <= 1.0;
  }
  std::filesystem::remove_all(root);
  return ok ? 0 : 1;
}
