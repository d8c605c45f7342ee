// The benchmarks of every area, and the rows of the closing table: which figure
// of which run is set against which target.
#pragma once

#include <string>
#include <vector>

namespace duomark::bench {

void RegisterDiscoveryBenchmarks();
void RegisterCommandCountBenchmarks();
void RegisterStatusBenchmarks();
void RegisterStatusApplyBenchmarks();  // only where the window program is built
void RegisterWindowStallBenchmarks();  // only where the window program is built
void RegisterRebuildBenchmarks();
void RegisterStartupBenchmarks();  // only where the window program is built
void RegisterAll();

enum class TargetKind { Below, AtMost, Exactly, AtLeast, Info };
enum class Verdict { Met, Missed, Info };

struct Row {
  std::string run;      // benchmark name as reported, e.g. "discovery_cpu/16"
  std::string counter;  // one of its counters, or "real_ns"
  std::string label;
  const char* unit;
  double scale;  // figure = counter x scale
  TargetKind kind;
  double target;
};

const std::vector<Row>& Rows();
std::string TargetText(const Row& row);
Verdict Judge(const Row& row, double figure);
const char* VerdictText(Verdict verdict);

}  // namespace duomark::bench
