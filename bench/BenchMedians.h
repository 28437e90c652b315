#pragma once
// What every benchmark shares: numbers from the environment, medians, and a reporter that keeps the
// median of each benchmark's repetitions so that main can print each figure as a ratio to its floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Collects the median real time of each benchmark over its repetitions, keyed by function name; the
// benchmark must run with repetitions.
class TMedianReporter : public benchmark::ConsoleReporter {
 public:
  struct TMedian {
    double time = 0;  // in Unit
    benchmark::TimeUnit unit = benchmark::kNanosecond;
    double Seconds() const { return time / benchmark::GetTimeUnitMultiplier(unit); }
  };
  std::map<std::string, TMedian> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.time_unit};
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints a / b from the medians, when both ran (a filter may leave one out).
  void PrintRatio(const char* a, const char* b) const {
    const auto x = medians.find(a), y = medians.find(b);
    if (x == medians.end() || y == medians.end() || y->second.time <= 0) return;
    std::printf("%s / %s = %.2f (medians %.3f %s / %.3f %s)\n", a, b, x->second.Seconds() / y->second.Seconds(),
                x->second.time, benchmark::GetTimeUnitString(x->second.unit), y->second.time,
                benchmark::GetTimeUnitString(y->second.unit));
  }
};

// The main of a benchmark whose figures are ratios: runs the benchmarks the command line selects, then
// prints each pair's ratio of medians (numerator, floor).
inline int RunAndPrintRatios(int argc, char** argv, const std::vector<std::pair<const char*, const char*>>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& [a, b] : ratios) reporter.PrintRatio(a, b);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
