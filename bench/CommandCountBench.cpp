// Library calls per operation against the fewest the behaviour asks for. The
// minimums below are worked out from what each operation must do, one line of
// reason per entry; the bench counts the calls that really reach the library and
// wants the two to agree call by call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "bench/BenchSupport.h"
#include "bridge/Commands.h"
#include "model/ApplyRules.h"
#include "model/RebuildRules.h"
#include "ops/Monitor.h"
#include "ops/Operations.h"
#include "ops/StatusUpdate.h"

namespace duomark::bench {
namespace {

struct Need {
  Entry entry;
  int calls;
  const char* reason;
};

// Every discovery.
constexpr Need kDiscovery[] = {
    {kGetUsbIdList, 1, "one identifier list per discovery"},
};
// Discovery of a USB bridge whose two 48-bit disks hold agreeing RAID 1 or RAID 0 sectors.
constexpr Need kUsbArray[] = {
    {kInquiry, 1, "the chip family decides whether the bridge is kept"},
    {kModelName, 1, "a USB bridge's list label starts with its model name"},
    {kAtacb, 3, "the gate register, then one presence register per port"},
    {kAtacb, 2, "IDENTIFY of each present disk"},
    {kPassThrough, 2, "one configuration-sector read per identified disk (one step over USB)"},
    {kPassThrough, 1, "READ CAPACITY(10) for the mode of the first valid sector; Over 2TB is off"},
    {kInquiry, 1, "the device tree names a bridge that is not JBOD by its product identification"},
};
// Discovery of a 1394 bridge with one blank 48-bit disk; the vendor text is a name.
constexpr Need k1394BlankDisk[] = {
    {kInquiry, 1, "chip family"},
    {kAtacb, 3, "gate and presence registers"},
    {kAtacb, 1, "IDENTIFY of the one disk"},
    {kPassThrough, 2, "the 16-byte sector read goes over 1394 as tail, then head"},
    // No signature: no valid sector, so no READ CAPACITY; a lone disk shows as JBOD,
    // so the tree asks no product identification; the label comes from the identifier.
};
// Discovery of a USB bridge with one 48-bit disk holding a RAID 1 sector, partner gone.
constexpr Need kUsbLoneMirror[] = {
    {kInquiry, 1, "chip family"},
    {kModelName, 1, "USB label"},
    {kAtacb, 3, "gate and presence registers"},
    {kAtacb, 1, "IDENTIFY of the one disk"},
    {kPassThrough, 1, "its configuration-sector read"},
    {kPassThrough, 1, "READ CAPACITY(10): one disk raises no mismatch, so the sector's mode is taken"},
    {kInquiry, 1, "the tree names a RAID 1 bridge by its product identification"},
};
// Status update of that lone member when it is selected.
constexpr Need kStampLoneMember[] = {
    {kPassThrough, 1, "the survivor's sector is written back with a fresh stamp"},
    {kPassThrough, 1, "every sector write is followed by a cache flush"},
};
// RAID 0 created over a healthy two-disk mirror.
constexpr Need kCreateRaid0[] = {
    {kPassThrough, 2, "one configuration sector per present member"},
    {kPassThrough, 2, "a flush after each configuration write"},
    {kPassThrough, 128, "a mode change blanks LBA 0-63 of each member (only mirror to JBOD keeps them)"},
    {kPassThrough, 2, "a flush after each member's blanking"},
    {kPassThrough, 1, "a warm boot makes the bridge take up the new configuration"},
};
// The array of a healthy mirror deleted.
constexpr Need kDeleteMirror[] = {
    {kPassThrough, 2, "a blank configuration sector per present member"},
    {kPassThrough, 2, "a flush after each"},
    {kPassThrough, 1, "a warm boot makes the bridge drop the configuration"},
    // LBA 0 stays: a consistent mirror's disks each hold the whole volume.
};
// A rebuild from disk 1 onto a blank disk 2 requested.
constexpr Need kRebuildRequest[] = {
    {kPassThrough, 2, "fresh sectors for both members, the source's with the rebuild mark"},
    {kPassThrough, 2, "a flush after each"},
    {kPassThrough, 1, "a warm boot; the enclosure copies the data itself"},
};
constexpr Need kRebuildPoll[] = {
    {kPassThrough, 1, "one progress query per poll while the rebuild runs"},
    // A pulled member leaves the answer at 0 of 0, which reads like a rebuild not yet
    // started (or, past 95 %, a finished one): only presence tells them apart.
    {kAtacb, 2, "one presence register per port, to end the rebuild when a member is pulled"},
};
constexpr Need kHotSwapCheck[] = {
    {kAtacb, 2, "one presence register per port; nothing changed, so nothing is written"},
};

struct Part {
  std::span<const Need> needs;
  int times;
};

CallCounts Minimum(std::initializer_list<Part> parts) {
  CallCounts minimum;
  for (const Part& part : parts)
    for (const Need& need : part.needs)
      minimum.calls[static_cast<std::size_t>(need.entry)] += static_cast<std::int64_t>(need.calls) * part.times;
  return minimum;
}

// Counts the calls of `operation` (after `prepare`, which is not counted) against
// `minimum`. The ratio is exact only when every entry matches; a different mix of
// calls with the same total reads as not a number.
void CountCalls(benchmark::State& state, const std::string& name, const std::function<void(TempFolder&)>& build,
                const std::function<bool(DeviceTable&)>& operation, const CallCounts& minimum) {
  TempFolder folder;
  build(folder);
  UseFolder use(folder.Path());
  BindEmulatedLibrary();
  auto table = MakeDeviceTable();
  CallCounts measured;
  for (auto _ : state) {
    if (Refresh(*table) == 0) {
      state.SkipWithError("no enclosure found");
      return;
    }
    Meter().Start();
    const bool ok = operation(*table);
    Meter().Stop();
    measured = Meter().Counts();
    if (!ok) {
      state.SkipWithError("the operation did not run as set up");
      return;
    }
  }
  bool same = true;
  for (int e = 0; e < kEntryCount; ++e) {
    const auto i = static_cast<std::size_t>(e);
    state.counters[EntryName(e)] = static_cast<double>(measured.calls[i]);
    if (measured.calls[i] != minimum.calls[i]) {
      same = false;
      std::fprintf(stderr, "%s: %s called %lld times, %lld needed\n", name.c_str(), EntryName(e),
                   static_cast<long long>(measured.calls[i]), static_cast<long long>(minimum.calls[i]));
    }
  }
  state.counters["minimum"] = static_cast<double>(minimum.Total());
  state.counters["measured"] = static_cast<double>(measured.Total());
  state.counters["ratio"] = same ? 1.0
                                 : (measured.Total() == minimum.Total()
                                        ? std::nan("")
                                        : static_cast<double>(measured.Total()) / static_cast<double>(minimum.Total()));
}

std::function<void(TempFolder&)> Enclosures(EnclosureKind kind, int count) {
  return [kind, count](TempFolder& folder) { AddEnclosures(folder.Path(), kind, count); };
}

bool Discover(DeviceTable& table) { return Refresh(table) > 0; }

void RegisterCount(const char* name, std::function<void(TempFolder&)> build,
                   std::function<bool(DeviceTable&)> operation, CallCounts minimum) {
  const std::string full = std::string("commands/") + name;
  benchmark::RegisterBenchmark(full.c_str(),
                               [=](benchmark::State& state) { CountCalls(state, full, build, operation, minimum); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

void RegisterCommandCountBenchmarks() {
  // A healthy mirror's status update sends nothing, so the refresh is discovery alone.
  RegisterCount("discovery_16_mirrors", Enclosures(EnclosureKind::HealthyMirror, 16), Discover,
                Minimum({{kDiscovery, 1}, {kUsbArray, 16}}));
  // Mirror, RAID 0, a blank 1394 disk and a lone mirror member; the first is shown.
  RegisterCount(
      "discovery_demo_set", [](TempFolder& folder) { AddDemoSet(folder.Path()); }, Discover,
      Minimum({{kDiscovery, 1}, {kUsbArray, 2}, {k1394BlankDisk, 1}, {kUsbLoneMirror, 1}}));
  RegisterCount(
      "status_update_lone_member", [](TempFolder& folder) { AddDemoSet(folder.Path()); },
      [](DeviceTable& table) {
        for (int t = 0; t < table.DeviceCount; ++t) {
          const DeviceRecord& r = table.Record(t);
          if (r.DiskCount == 1 && r.Degraded && r.ValidSectorCount == 1) {
            static const Texts texts;
            UpdateStatus(table, t, StatusChoices{}, texts, Writes::Allowed);
            return true;
          }
        }
        return false;
      },
      Minimum({{kStampLoneMember, 1}}));
  RegisterCount(
      "create", Enclosures(EnclosureKind::HealthyMirror, 1),
      [](DeviceTable& table) { return ApplyRaidMode(table.Record(0), kModeRaid0, false).written; },
      Minimum({{kCreateRaid0, 1}}));
  RegisterCount(
      "delete", Enclosures(EnclosureKind::HealthyMirror, 1),
      [](DeviceTable& table) {
        DeviceRecord& record = table.Record(0);
        return DeleteArray(record, IncludeMbrFor(record)).written;
      },
      Minimum({{kDeleteMirror, 1}}));
  // As the rebuild button does it: the request, then the warm boot on success.
  RegisterCount(
      "rebuild_request", Enclosures(EnclosureKind::MirrorNewTarget, 1),
      [](DeviceTable& table) {
        DeviceRecord& record = table.Record(0);
        if (!CanRebuildFrom(record, 0)) return false;
        return RequestRebuild(record, 0).warmBooted;
      },
      Minimum({{kRebuildRequest, 1}}));
  RegisterCount(
      "rebuild_poll", Enclosures(EnclosureKind::RebuildingMirror, 1),
      [](DeviceTable& table) {
        RebuildPollState poll;
        const PollResult result = PollRebuild(table.Record(0), poll);
        return table.Record(0).RebuildActive && !result.Ended();
      },
      Minimum({{kRebuildPoll, 1}}));
  RegisterCount(
      "hot_swap_check", Enclosures(EnclosureKind::HealthyMirror, 1),
      [](DeviceTable& table) { return !HotSwapCheck(table, 0); }, Minimum({{kHotSwapCheck, 1}}));
}

}  // namespace duomark::bench
