// Discovery next to the bridge: the program's own CPU time per bridge command with
// the emulated enclosures answering at once, and the whole refresh against the
// time its commands take when each costs a round trip of 1 ms. A refresh with no
// enclosure shows the fixed part: the 256-record table is cleared every time.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchSupport.h"
#include "emulator/Platform.h"

namespace duomark::bench {
namespace {

constexpr std::int64_t kRoundTripUs = 1000;

void DiscoveryCpu(benchmark::State& state) {
  const int enclosures = static_cast<int>(state.range(0));
  TempFolder folder;
  AddEnclosures(folder.Path(), EnclosureKind::HealthyMirror, enclosures);
  UseFolder use(folder.Path());
  BindEmulatedLibrary();
  auto table = MakeDeviceTable();

  std::int64_t programNs = 0;
  std::int64_t commands = 0;
  std::int64_t refreshes = 0;
  for (auto _ : state) {
    Meter().Start();
    const int found = Refresh(*table);
    programNs += Meter().Stop();
    commands += Meter().Counts().Total();
    refreshes += 1;
    if (found != enclosures) {
      state.SkipWithError("discovery did not find every enclosure");
      return;
    }
  }
  state.counters["commands"] = static_cast<double>(commands) / static_cast<double>(state.iterations());
  state.counters["program_us_per_command"] =
      static_cast<double>(programNs) / 1000.0 / static_cast<double>(commands);
  state.counters["program_us_per_refresh"] = static_cast<double>(programNs) / 1000.0 / static_cast<double>(refreshes);
}

void DiscoveryLatency(benchmark::State& state) {
  const int enclosures = static_cast<int>(state.range(0));
  TempFolder folder;
  AddEnclosures(folder.Path(), EnclosureKind::HealthyMirror, enclosures, kRoundTripUs);
  UseFolder use(folder.Path());
  BindEmulatedLibrary();
  auto table = MakeDeviceTable();

  std::int64_t wallNs = 0;
  std::int64_t libraryNs = 0;
  std::int64_t commands = 0;
  std::int64_t sleepNs = 0;
  int sleeps = 0;
  for (auto _ : state) {
    // What a bare 1 ms sleep lasts on this machine just now: the floor of the ratio.
    for (int i = 0; i < 50; ++i, ++sleeps) {
      const std::int64_t before = MonotonicNs();
      emu::platform::SleepMicroseconds(kRoundTripUs);
      sleepNs += MonotonicNs() - before;
    }
    Meter().Start();
    const std::int64_t start = MonotonicNs();
    const int found = Refresh(*table);
    wallNs += MonotonicNs() - start;
    Meter().Stop();
    libraryNs += Meter().LibraryWallNs();
    // The identifier list is no enclosure's command and carries no latency.
    commands += Meter().Counts().Total() - Meter().Counts().calls[kGetUsbIdList];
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
  state.counters["sleep_ratio"] = static_cast<double>(sleepNs) / (sleeps * kRoundTripUs * 1000.0);
}

void RegisterDiscovery() {
  auto* cpu = benchmark::RegisterBenchmark("discovery_cpu", DiscoveryCpu)->Unit(benchmark::kMillisecond);
  auto* latency = benchmark::RegisterBenchmark("discovery_latency", DiscoveryLatency)
                      ->Unit(benchmark::kMillisecond)
                      ->UseRealTime();
  if (QuickMode()) {
    cpu->Arg(0)->Arg(1)->Arg(16)->Iterations(3);
    latency->Arg(16)->Iterations(1);
  } else {
    cpu->Arg(0)->Arg(1)->Arg(16)->Arg(256)->MinTime(2.0);
    latency->Arg(1)->Arg(16)->Arg(256)->Iterations(3);
  }
}

}  // namespace

void RegisterDiscoveryBenchmarks() { RegisterDiscovery(); }

}  // namespace duomark::bench
