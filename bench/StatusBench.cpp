// The status update of the selected enclosure: computing the view as plain data.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "devices/StatusView.h"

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
    auto view = RunStatusUpdate(*table, 0, StatusChoices{}, texts);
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
