// duomark-bench: runs every benchmark side by side in one process, then prints
// one table that sets each figure against its target.
//   duomark-bench [--quick] [Google Benchmark flags]
// Exits 1 when a benchmark could not produce its figure or a command count is off.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Registry.h"

namespace duomark::bench {
namespace {

// Keeps every final run, and still prints the usual console lines.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        errors.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      // Keyed by name and arguments, without the run settings ("/iterations:1").
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      auto& counters = results[key];
      for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
      counters["real_ns"] = run.GetAdjustedRealTime() * UnitScaleNs(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  static double UnitScaleNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1.0;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1.0;
  }

  std::map<std::string, std::map<std::string, double>> results;
  std::vector<std::string> errors;
};

std::string Format(double value, const char* unit) {
  char text[64];
  if (std::fabs(value) >= 1e6)
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
  else if (std::fabs(value) >= 100)
    std::snprintf(text, sizeof text, "%.0f %s", value, unit);
  else
    std::snprintf(text, sizeof text, "%.4g %s", value, unit);
  return text;
}

// Prints the table; returns false when a row that must hold exactly (a command
// count) does not.
bool PrintTable(const CollectingReporter& reporter) {
  bool exactRowsHold = true;
  std::printf("\n%-58s %14s %14s  %s\n", "measure", "figure", "target", "met");
  std::printf("%s\n", std::string(96, '-').c_str());
  for (const Row& row : Rows()) {
    const auto run = reporter.results.find(row.run);
    const bool present = run != reporter.results.end() && run->second.count(row.counter) != 0;
    if (!present) {
      std::printf("%-58s %14s %14s  %s\n", row.label.c_str(), "-", TargetText(row).c_str(), "not run");
      continue;
    }
    const double figure = run->second.at(row.counter) * row.scale;
    const Verdict verdict = Judge(row, figure);
    if (row.kind == TargetKind::Exactly && verdict == Verdict::Missed) exactRowsHold = false;
    std::printf("%-58s %14s %14s  %s\n", row.label.c_str(), Format(figure, row.unit).c_str(),
                TargetText(row).c_str(), VerdictText(verdict));
  }
  return exactRowsHold;
}

}  // namespace
}  // namespace duomark::bench

int main(int argc, char** argv) {
  using namespace duomark::bench;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      SetQuickMode(true);
    else
      args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  RegisterAll();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool countsHold = PrintTable(reporter);
  for (const auto& error : reporter.errors) std::fprintf(stderr, "error: %s\n", error.c_str());
  return reporter.errors.empty() && countsHold ? 0 : 1;
}
