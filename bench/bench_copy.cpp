// copy_file against `cp` on the same data in the same run: one 1 GiB file, then 10,000 small files.
// Prints each side's time and throughput and the ratio (target: copy_file >= 90% of cp).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/act_on_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t big_size = std::uint64_t{1} << 30;
constexpr int small_count = 10000;
constexpr int small_folders = 100;
constexpr int big_rounds = 3;
constexpr int small_rounds = 11;  // short runs: more of them to see past other load

// The scratch folder under /tmp, removed with everything in it at the end.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = "/tmp/dedup_bench_copy_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Incompressible bytes, so no file system can cheat on them.
void fill(std::vector<char>& block, std::uint64_t& state) {
  for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::copy_n(reinterpret_cast<const char*>(&state), 8, block.data() + i);
  }
}

void write_file(const fs::path& p, std::uint64_t size, std::uint64_t& state) {
  std::ofstream out(p, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::uint64_t left = size; left > 0;) {
    fill(block, state);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + p.string());
}

// Runs a program with an argument vector (no shell) and waits for it.
void run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
}

double seconds(const std::function<void()>& work) {
  const auto t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Alternates the two sides so that page cache and write-back weigh on both alike, and keeps each
// side's best of `rounds` runs: on a shared machine other load only ever adds time. `reset`
// removes what a run wrote and flushes dirty pages before the next.
std::pair<double, double> race(int rounds, const std::function<void()>& cp_side,
                               const std::function<void()>& our_side,
                               const std::function<void()>& reset) {
  std::vector<double> cp_times, our_times;
  for (int i = 0; i < rounds; ++i) {
    reset();
    cp_times.push_back(seconds(cp_side));
    reset();
    our_times.push_back(seconds(our_side));
  }
  return {*std::min_element(cp_times.begin(), cp_times.end()),
          *std::min_element(our_times.begin(), our_times.end())};
}

void print(const char* what, int rounds, double bytes, double cp_s, double our_s) {
  const double mib = bytes / (1024.0 * 1024.0);
  std::printf(
      "%s, best of %d: cp %.3f s (%.0f MiB/s), copy_file %.3f s (%.0f MiB/s), throughput "
      "ratio %.2f (target >= 0.90)\n",
      what, rounds, cp_s, mib / cp_s, our_s, mib / our_s, cp_s / our_s);
}

}  // namespace

int main() {
  try {
    Scratch scratch;
    const fs::path src = scratch.root / "src";
    const fs::path dst = scratch.root / "dst";
    fs::create_directories(src / "small");
    std::uint64_t state = 0x9E3779B97F4A7C15ull;

    write_file(src / "big.bin", big_size, state);
    std::uint64_t small_bytes = 0;
    std::vector<std::string> small_rel;
    for (int i = 0; i < small_count; ++i) {
      const std::string rel =
          "small/d" + std::to_string(i % small_folders) + "/f" + std::to_string(i) + ".bin";
      fs::create_directories((src / rel).parent_path());
      const std::uint64_t size = 512 + (state % (32 * 1024));
      write_file(src / rel, size, state);
      small_bytes += size;
      small_rel.push_back(rel);
    }
    ::sync();

    const auto reset = [&] {
      fs::remove_all(dst);
      fs::create_directories(dst);
      ::sync();
    };

    const auto [cp_big, our_big] = race(
        big_rounds,
        [&] {
          run_program({"cp", (src / "big.bin").string(), (dst / "big.bin").string()});
        },
        [&] { dedup::engine::copy_file((src / "big.bin").string(), (dst / "big.bin").string()); },
        reset);
    print("one 1 GiB file", big_rounds, static_cast<double>(big_size), cp_big, our_big);

    const auto [cp_small, our_small] = race(
        small_rounds,
        [&] {
          run_program({"cp", "-r", (src / "small").string(), (dst / "small").string()});
        },
        [&] {
          for (const auto& rel : small_rel) {
            dedup::engine::copy_file((src / rel).string(), (dst / rel).string());
          }
        },
        reset);
    print("10,000 small files", small_rounds, static_cast<double>(small_bytes), cp_small,
          our_small);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_copy: %s\n", e.what());
    return 1;
  }
}
