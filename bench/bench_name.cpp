// Times the name normaliser on names with a long run of blanks before a copy word and a number,
// the shape on which a backtracking matcher slows steeply, and checks that the cost grows linearly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/group_by_name.h"

namespace {

// "a", blanks, "副本", "(2)": `length` characters in all, with an extension after them.
std::string blank_run_name(std::size_t length) {
  return "a" + std::string(length - 6, ' ') + "副本(2).txt";
}

void BM_SplitNameVariant(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::string name = blank_run_name(length);
  for (auto _ : state) {
    auto v = dedup::engine::name_rule::split_name_variant(name);
    benchmark::DoNotOptimize(v);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitNameVariant)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Complexity();

// Prints as usual and keeps the time per call of every measured length.
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        seconds_per_call[r.complexity_n] =
            r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::int64_t, double> seconds_per_call;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& t = reporter.seconds_per_call;
  if (!t.contains(1000) || !t.contains(100000)) return 0;  // filtered out: nothing to compare
  // A name 100 times longer must not cost more than 20 times as much per character; a linear
  // matcher stays near 1, a quadratic one near 100.
  const double total_ratio = t.at(100000) / t.at(1000);
  const double per_char_ratio = total_ratio / 100.0;
  std::printf(
      "100,000 vs 1,000 characters: %.1fx the time per call, %.2fx per character (limit 20x)\n",
      total_ratio, per_char_ratio);
  return per_char_ratio <= 20.0 ? 0 : 1;
}
