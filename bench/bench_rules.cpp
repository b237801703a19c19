// Times the content rule's grouping alone (walk, size index, fingerprints, groups; nothing placed)
// over a generated tree, against `jdupes -r -q` on the same tree in the same run, and prints the
// ratio. Usage: bench_rules [files (default 20000)] [work folder (default a fresh /tmp folder)]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/log_queue.h"
#include "common/stop_flag.h"
#include "engine/group_by_content.h"
#include "engine/run_rule.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const words[] = {"文档", "去重", "报告", "alpha", "bravo", "charlie", "delta",
                             "测试", "数据", "echo", "fox",   "年度",  "总结"};

/// A text of exactly `size` bytes (ASCII padding makes up the rest after the words).
std::string text_of_size(std::size_t size, std::mt19937& rng) {
  std::string t;
  while (t.size() + 10 < size) {
    t += words[rng() % std::size(words)];
    t += (rng() % 12 == 0) ? '\n' : ' ';
  }
  while (t.size() < size) t += static_cast<char>('a' + rng() % 26);
  return t;
}

/// Writes `count` files in three folder levels: about 30% byte copies of earlier files, and
/// sizes drawn from a small set so that most sizes are shared by files of other content.
void make_tree(const fs::path& root, std::size_t count) {
  std::mt19937 rng(20261215);
  std::vector<std::pair<fs::path, std::string>> written;
  written.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path dir = root / ("d" + std::to_string(i % 7)) / ("e" + std::to_string(i % 13)) /
                         ("f" + std::to_string(i % 5));
    fs::create_directories(dir);
    std::string bytes;
    std::string ext = (i % 10 == 9) ? ".bin" : ".txt";
    if (!written.empty() && rng() % 10 < 3) {
      const auto& [src, content] = written[rng() % written.size()];
      bytes = content;
      ext = src.extension().string();
    } else {
      bytes = text_of_size(512 * (1 + rng() % 24), rng);
    }
    const fs::path file = dir / ("file" + std::to_string(i) + ext);
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written.emplace_back(file, std::move(bytes));
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Runs jdupes with an argument vector, its output discarded; returns the wall-clock seconds.
double time_jdupes(const std::string& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "jdupes", a1 = "-r", a2 = "-q", a3 = root;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "jdupes", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start jdupes\n");
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status)) {
    std::fprintf(stderr, "jdupes ended abnormally\n");
    std::exit(2);
  }
  return t;
}

/// Groups the tree with the content rule's grouping; returns the seconds and counts the groups
/// with duplicates and the duplicates.
double time_grouping(const std::string& root, std::size_t& groups, std::size_t& duplicates) {
  dedup::LogQueue qlog;
  dedup::StopFlag stop;
  const dedup::engine::RunParams p{.src_dir = root,
                                   .op_mode = dedup::engine::Mode::copy,
                                   .qlog = qlog,
                                   .stop_flag = stop};
  const dedup::engine::Env env = dedup::engine::real_env();
  const auto start = Clock::now();
  const auto all = dedup::engine::form_groups(dedup::engine::Rule::content, p, env);
  const double t = seconds_since(start);
  groups = duplicates = 0;
  for (const auto& g : all.value()) {
    if (g.duplicates.empty()) continue;
    ++groups;
    duplicates += g.duplicates.size();
  }
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 20000;
  std::string work;
  if (argc > 2) {
    work = argv[2];
  } else {
    std::string pattern = "/tmp/bench_rules_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    work = pattern;
  }
  const std::string root = work + "/tree";
  std::printf("writing %zu files under %s ...\n", count, root.c_str());
  make_tree(root, count);

  // One warm-up of each, so both read from the page cache, then alternate three timed rounds.
  std::size_t groups = 0, duplicates = 0;
  time_jdupes(root);
  time_grouping(root, groups, duplicates);
  std::vector<double> ours, peer;
  for (int round = 0; round < 3; ++round) {
    peer.push_back(time_jdupes(root));
    ours.push_back(time_grouping(root, groups, duplicates));
  }
  const double t_ours = median(ours), t_peer = median(peer);
  std::printf("files: %zu, groups with duplicates: %zu, duplicates: %zu\n", count, groups,
              duplicates);
  std::printf("content grouping (median of 3): %.3f s\n", t_ours);
  std::printf("jdupes -r -q     (median of 3): %.3f s\n", t_peer);
  std::printf("ratio content grouping / jdupes: %.2fx\n", t_ours / t_peer);

  if (argc <= 2) fs::remove_all(work);
  return 0;
}
