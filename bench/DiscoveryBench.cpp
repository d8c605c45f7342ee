// Discovery next to the bridge: the program's own CPU time per bridge command with
// the emulated enclosures answering at once, and the whole refresh against the
// time its commands take when each costs a round trip of 1 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchSupport.h"

namespace duomark::bench {
namespace {

constexpr std::int64_t kRoundTripUs = 1000;

void DiscoveryCpu(benchmark::State& state) {
  const int enclosures = static_cast<int>(state.range(0));
  EmulatorFolder folder;
  AddEnclosures(folder.Path(), EnclosureKind::HealthyMirror, enclosures);
  UseFolder use(folder.Path());
  BindEmulatedLibrary();
  auto table = MakeDeviceTable();

  std::int64_t programNs = 0;
  std::int64_t commands = 0;
  for (auto _ : state) {
    Meter().Start();
    const int found = Refresh(*table);
    programNs += Meter().Stop();
    commands += Meter().Counts().Total();
    if (found != enclosures) {
      state.SkipWithError("discovery did not find every enclosure");
      return;
    }
  }
  state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
  state.counters["program_us_per_command"] =
      static_cast<double>(programNs) / 1000.0 / static_cast<double>(commands);
}

void DiscoveryLatency(benchmark::State& state) {
  const int enclosures = static_cast<int>(state.range(0));
  EmulatorFolder folder;
  AddEnclosures(folder.Path(), EnclosureKind::HealthyMirror, enclosures, kRoundTripUs);
  UseFolder use(folder.Path());
  BindEmulatedLibrary();
  auto table = MakeDeviceTable();

  std::int64_t wallNs = 0;
  std::int64_t libraryNs = 0;
  std::int64_t commands = 0;
  for (auto _ : state) {
    Meter().Start();
    const std::int64_t start = MonotonicNs();
    const int found = Refresh(*table);
    wallNs += MonotonicNs() - start;
    Meter().Stop();
    libraryNs += Meter().LibraryWallNs();
    commands += Meter().Counts().Total();
    if (found != enclosures) {
      state.SkipWithError("discovery did not find every enclosure");
      return;
    }
  }
  state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
  state.counters["ratio_to_latency"] =
      static_cast<double>(wallNs) / (static_cast<double>(commands) * kRoundTripUs * 1000.0);
  // What one call really lasted, and the whole against that: the program's share alone.
  state.counters["call_ms"] = static_cast<double>(libraryNs) / 1e6 / static_cast<double>(commands);
  state.counters["ratio_to_calls"] = static_cast<double>(wallNs) / static_cast<double>(libraryNs);
}

void RegisterDiscovery() {
  auto* cpu = benchmark::RegisterBenchmark("discovery_cpu", DiscoveryCpu)->Unit(benchmark::kMillisecond);
  auto* latency = benchmark::RegisterBenchmark("discovery_latency", DiscoveryLatency)
                      ->Unit(benchmark::kMillisecond)
                      ->UseRealTime();
  if (QuickMode()) {
    cpu->Arg(1)->Arg(16)->Iterations(3);
    latency->Arg(16)->Iterations(1);
  } else {
    cpu->Arg(1)->Arg(16)->Arg(256)->MinTime(2.0);
    latency->Arg(1)->Arg(16)->Arg(256)->Iterations(3);
  }
}

}  // namespace

void RegisterDiscoveryBenchmarks() { RegisterDiscovery(); }

}  // namespace duomark::bench
