// The status update of one enclosure: computing its snapshot as plain data.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "ops/StatusUpdate.h"

namespace duomark::bench {
namespace {

void StatusViewUpdate(benchmark::State& state) {
  TempFolder folder;
  AddEnclosures(folder.Path(), EnclosureKind::HealthyMirror, 1);
  UseFolder use(folder.Path());
  BindEmulatedLibrary();
  auto table = MakeDeviceTable();
  if (Refresh(*table) != 1) {
    state.SkipWithError("no enclosure found");
    return;
  }
  const Texts texts;
  Meter().Start();
  for (auto _ : state) {
    auto view = UpdateStatus(*table, 0, StatusChoices{}, texts, Writes::Allowed);
    benchmark::DoNotOptimize(view);
  }
  Meter().Stop();
  // A healthy mirror's update is pure computation; a command here would be a fault.
  if (Meter().Counts().Total() != 0) state.SkipWithError("the status update sent bridge commands");
}

}  // namespace

void RegisterStatusBenchmarks() {
  auto* b = benchmark::RegisterBenchmark("status_view", StatusViewUpdate);
  if (QuickMode()) b->MinTime(0.05);
}

}  // namespace duomark::bench
