// walk_files against `find DIR -type f` over the same tree of 100,000 files in the same run.
// Prints both times and the ratio (target: walk_files <= 1.5x find).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/gather_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int top_folders = 10;
constexpr int sub_folders = 10;
constexpr int files_per_folder = 1000;  // 10 * 10 * 1000 = 100,000 files
constexpr int rounds = 7;

struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = "/tmp/dedup_bench_walk_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  ::close(fd);
}

// Runs `find DIR -type f` with its output thrown away; an argument vector, no shell.
void run_find(const std::string& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string prog = "find", type = "-type", f = "f";
  std::string d = dir;
  char* argv[] = {prog.data(), d.data(), type.data(), f.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start find");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("find failed");
  }
}

double seconds(const std::function<void()>& work) {
  const auto t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  try {
    Scratch scratch;
    const std::string root = (scratch.root / "tree").string();
    for (int a = 0; a < top_folders; ++a) {
      for (int b = 0; b < sub_folders; ++b) {
        const std::string folder = root + "/t" + std::to_string(a) + "/s" + std::to_string(b);
        fs::create_directories(folder);
        for (int i = 0; i < files_per_folder; ++i) {
          touch(folder + "/f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".pdf"));
        }
      }
    }

    std::size_t walked = 0;
    const auto walk = [&] {
      walked = 0;
      auto w = dedup::engine::walk_files(root, std::nullopt);
      while (auto p = w.next()) walked += !p->empty();
    };
    walk();  // warm the caches for both sides
    run_find(root);

    // The sides alternate round by round; each side's best run counts, since other load on a
    // shared machine only ever adds time.
    std::vector<double> find_t, walk_t;
    for (int i = 0; i < rounds; ++i) {
      find_t.push_back(seconds([&] { run_find(root); }));
      walk_t.push_back(seconds(walk));
    }
    const double find_s = *std::min_element(find_t.begin(), find_t.end());
    const double walk_s = *std::min_element(walk_t.begin(), walk_t.end());
    if (walked != static_cast<std::size_t>(top_folders * sub_folders * files_per_folder)) {
      throw std::runtime_error("walk_files yielded " + std::to_string(walked) + " files");
    }
    std::printf(
        "walk of %zu files, best of 7: find -type f %.3f s, walk_files %.3f s, time ratio %.2f "
        "(target <= 1.50)\n",
        walked, find_s, walk_s, walk_s / find_s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_walk: %s\n", e.what());
    return 1;
  }
}
