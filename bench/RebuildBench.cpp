// The emulator's rebuild copy: logical sectors per second of a mirror rebuild over
// a 500 GB pair whose source holds scattered data. Holes cost only a look-up, so
// the figure shows whether a demo rebuild keeps up with the rate the firmware reports.
#include <benchmark/benchmark.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "bench/BenchSupport.h"
#include "emulator/ConfigSector.h"
#include "emulator/Control.h"
#include "emulator/Scenario.h"
#include "emulator/Firmware.h"
#include "emulator/StateStore.h"

namespace duomark::bench {
namespace {

constexpr int kExtents = 64;
constexpr std::uint32_t kExtentSectors = 256;  // 128 KiB each, 8 MiB in all
constexpr std::uint64_t kArraySectors = kDiskSectors - 16;

struct RebuildRig {
  TempFolder folder;
  std::int64_t now = 1'700'000'000'000;
  emu::StateStore store{folder.Path(), [this] { return now; }};

  RebuildRig() {
    emu::StoreSession session(store, emu::StateStore::WhenMissing::CreateEmpty);
    if (!session.Ok()) throw std::runtime_error(session.Error());
    std::vector<emu::DiskEvent> events;
    // Two blank disks; Start() writes the sectors of a mirror to rebuild, again and again.
    emu::Scenario pair;
    pair.enclosures.emplace_back();
    for (auto& slot : pair.enclosures.back().disks) {
      slot.emplace();
      slot->options.sectors = kDiskSectors;
    }
    if (emu::Outcome o = emu::BuildScenario(store, pair, events); !o.Ok()) throw std::runtime_error(o.message);
    emu::Firmware firmware(store, events);
    emu::Enclosure& e = Enclosure();
    std::vector<std::uint8_t> data(kExtentSectors * 512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::uint64_t stride = kArraySectors / kExtents;
    for (int x = 0; x < kExtents; ++x) {
      if (!firmware.WriteMember(e, 0, static_cast<std::uint64_t>(x) * stride, kExtentSectors, data.data()))
        throw std::runtime_error("cannot write the source's data");
    }
  }

  emu::Enclosure& Enclosure() { return store.State().enclosures.front(); }

  // Marks disk 1 as the source and powers on: the firmware starts the rebuild now.
  void Start() {
    emu::StoreSession session(store, emu::StateStore::WhenMissing::Fail);
    std::vector<emu::DiskEvent> events;
    emu::Firmware firmware(store, events);
    emu::Enclosure& e = Enclosure();
    const std::array<emu::MemberIdentity, 2> ids = {emu::MemberIdentity{e.disks[0]->model, e.disks[0]->serial},
                                                    emu::MemberIdentity{e.disks[1]->model, e.disks[1]->serial}};
    for (int p = 0; p < 2; ++p) {
      emu::SectorBytes sector = emu::BuildConfigSector(kModeRaid1, p, false, kArraySectors,
                                                       ids[static_cast<std::size_t>(1 - p)], "20240102030405");
      if (p == 0) sector[sector::kRebuildMark] = sector::kRebuildMarkBit;
      firmware.WriteMember(e, p, *firmware.ConfigLba(e, p), 1, sector.data());
    }
    firmware.PowerOn(e);
  }

  // Lets the clock pass the rebuild's end and has the firmware catch up: the whole copy.
  // Returns the sectors copied, or 0 when the rebuild did not finish.
  std::uint64_t Finish() {
    emu::StoreSession session(store, emu::StateStore::WhenMissing::Fail);
    std::vector<emu::DiskEvent> events;
    now += static_cast<std::int64_t>(kArraySectors * 1000 / Enclosure().rebuildRate) + 1000;
    emu::Firmware firmware(store, events);
    emu::Enclosure& e = Enclosure();
    firmware.Settle(e);
    return e.rebuild.phase == emu::RebuildState::Phase::Done ? e.rebuild.copied : 0;
  }
};

void RebuildCopy(benchmark::State& state) {
  RebuildRig rig;
  std::uint64_t sectors = 0;
  for (auto _ : state) {
    rig.Start();
    const std::int64_t start = MonotonicNs();
    const std::uint64_t copied = rig.Finish();
    state.SetIterationTime(static_cast<double>(MonotonicNs() - start) / 1e9);
    if (copied != kArraySectors) {
      state.SkipWithError("the rebuild did not copy the whole array");
      return;
    }
    sectors += copied;
  }
  state.counters["sectors_per_second"] = benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
}

}  // namespace

void RegisterRebuildBenchmarks() {
  auto* b = benchmark::RegisterBenchmark("rebuild_copy", RebuildCopy)->UseManualTime()->Unit(benchmark::kMillisecond);
  if (QuickMode()) b->Iterations(2);
}

}  // namespace duomark::bench
