/*
 * Benchmark support around an emulated bridge library. Helpers build emulator state in a folder
 * and point the process at that folder through an environment variable. Refresh runs discovery
 * plus a status update. BindEmulatedLibrary binds the library, swaps its five entry points for
 * shims that count calls and meter time, and measures the shim's own cost. ShimMeter::Start and
 * Stop bracket a run: in between, each call adds to the thread CPU time spent outside the library
 * and to the wall time spent inside it. Stop then subtracts the shim's estimated share. All of
 * this state is the single global `meter`.
 */
#include "bench/BenchSupport.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "ops/Discovery.h"
#include "ops/StatusUpdate.h"
#include "emulator/ConfigSector.h"
#include "emulator/Control.h"
#include "emulator/DemoSet.h"
#include "emulator/Firmware.h"
#include "emulator/Scenario.h"
#include "emulator/StateStore.h"

namespace duomark::bench {

namespace {

bool quickMode = false;

// A fixed stamp, so each built scenario carries the same value.
constexpr const char* kStamp = "20240102030405";

void Check(const emu::Outcome& outcome) {
  if (!outcome.Ok()) throw std::runtime_error("emulator set-up: " + outcome.message);
}

emu::ScenarioDisk Member(int mode, bool rebuildSource = false) {
  emu::ScenarioDisk disk;
  disk.options.sectors = kDiskSectors;
  // An unconfigured disk gets no configuration record, only its size.
  if (mode == emu::kModeNotConfigured) return disk;
  disk.config.emplace();
  disk.config->mode = mode;
  disk.config->rebuildSource = rebuildSource;
  return disk;
}

// `count` enclosures of one kind, as a scenario.
emu::Scenario ScenarioOf(EnclosureKind kind, int count, std::int64_t latencyUs) {
  emu::ScenarioEnclosure e;
  e.count = count;
  e.latencyUs = latencyUs;
  switch (kind) {
    case EnclosureKind::HealthyMirror:
      e.disks = {Member(emu::kModeRaid1), Member(emu::kModeRaid1)};
      break;
    case EnclosureKind::RebuildingMirror:
      e.disks = {Member(emu::kModeRaid1, /*rebuildSource=*/true), Member(emu::kModeRaid1)};
      // A running rebuild stays at its start: progress queries then cost no copying.
      e.rebuildRate = 0;
      break;
    case EnclosureKind::StripedPair:
      e.disks = {Member(emu::kModeRaid0), Member(emu::kModeRaid0)};
      break;
    case EnclosureKind::MirrorNewTarget:
      // Disk 1 still names the partner that was taken out; disk 2 is new and blank.
      e.disks = {Member(emu::kModeRaid1), Member(emu::kModeNotConfigured)};
      e.disks[0]->config->otherDisk = false;
      e.disks[0]->config->partner = emu::MemberIdentity{"CORVANE CV500A", "GONE0001"};
      break;
  }
  emu::Scenario scenario;
  scenario.stamp = kStamp;
  scenario.enclosures.push_back(e);
  return scenario;
}

// Thread CPU time spent outside the library since the last return from it.
struct MeterState {
  // lastReturnNs is the thread CPU time at the last return from the library (or at Start), and
  // enterWallNs is the monotonic time at the last entry.
  bool running = false;
  std::int64_t outsideNs = 0;
  std::int64_t lastReturnNs = 0;
  std::int64_t insideWallNs = 0;  // wall time spent inside the library
  std::int64_t enterWallNs = 0;
  CallCounts counts;
  std::int64_t overheadPerCallNs = -1;  // the shim's own cost, measured once
  BridgeLibrary library;                // the real slots behind the shim
};
MeterState meter;

inline void Enter(int entry) {
  // Calls are counted even while the meter is stopped; Start clears the counts.
  meter.counts.calls[static_cast<std::size_t>(entry)] += 1;
  if (!meter.running) return;
  // The CPU time since the previous return counts as outside time. For example, a return at
  // 1,000,000 ns and an entry at 1,250,000 ns add 250,000 ns.
  meter.outsideNs += ThreadCpuNs() - meter.lastReturnNs;
  meter.enterWallNs = MonotonicNs();
}
inline void Leave() {
  if (!meter.running) return;
  meter.insideWallNs += MonotonicNs() - meter.enterWallNs;
  // The outside stretch restarts at the return, so the library's own CPU time is left out.
  meter.lastReturnNs = ThreadCpuNs();
}

// Every shim follows the same pattern: count the call, forward it to the saved real slot, and
// meter around the forwarding.
int BRIDGE_CALL ShimGetUsbIdList(char* list, int maxCount) {
  Enter(kGetUsbIdList);
  const int r = meter.library.GetUsbIdList(list, maxCount);
  Leave();
  return r;
}
int BRIDGE_CALL ShimModelName(const char* device, char* name) {
  Enter(kModelName);
  const int r = meter.library.KVGetModelNameEx(device, name);
  Leave();
  return r;
}
int BRIDGE_CALL ShimInquiry(const char* device, unsigned char* data, int length) {
  Enter(kInquiry);
  const int r = meter.library.KVInquiryEx(device, data, length);
  Leave();
  return r;
}
int BRIDGE_CALL ShimAtacb(const char* device, unsigned char* block, unsigned char* data,
                          unsigned int length, int reserved) {
  Enter(kAtacb);
  const int r = meter.library.ATACBExecuteEx(device, block, data, length, reserved);
  Leave();
  return r;
}
int BRIDGE_CALL ShimPassThrough(const char* device, int direction, unsigned char* cdb, int cdbLength,
                                unsigned char* data, unsigned int length, int reserved) {
  Enter(kPassThrough);
  const int r = meter.library.KVScsiCdbPassThroughEx(device, direction, cdb, cdbLength, data, length,
                                                     reserved);
  Leave();
  return r;
}

void InstallShim() {
  BridgeLibrary& slots = Bridge();
  // The real slots are copied before being overwritten; the shims forward to this copy.
  meter.library = slots;
  slots.GetUsbIdList = &ShimGetUsbIdList;
  slots.KVGetModelNameEx = &ShimModelName;
  slots.KVInquiryEx = &ShimInquiry;
  slots.ATACBExecuteEx = &ShimAtacb;
  slots.KVScsiCdbPassThroughEx = &ShimPassThrough;
}

// Does nothing and returns 1, so a metered call costs only the shim.
int BRIDGE_CALL NullInquiry(const char*, unsigned char*, int) { return 1; }

// What the shim adds to the outside time of one call: one clock reading and the
// forwarding. Measured with a library that does nothing, as the median of a few rounds.
std::int64_t MeasureShimOverhead() {
  const BridgeLibrary saved = meter.library;
  meter.library.KVInquiryEx = &NullInquiry;
  constexpr int kCalls = 20000;
  std::vector<std::int64_t> rounds;
  unsigned char data[40];
  // Seven rounds are run, and after sorting, rounds[3] is the median.
  for (int round = 0; round < 7; ++round) {
    meter.outsideNs = 0;
    meter.running = true;
    meter.lastReturnNs = ThreadCpuNs();
    for (int i = 0; i < kCalls; ++i) ShimInquiry("", data, sizeof data);
    meter.outsideNs += ThreadCpuNs() - meter.lastReturnNs;
    meter.running = false;
    // The per-call cost is the round's outside time divided by the calls: 1,000,000 ns over 20,000
    // calls gives 50 ns.
    rounds.push_back(meter.outsideNs / kCalls);
  }
  // Later KVInquiryEx calls reach the real library again.
  meter.library = saved;
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

// Runs `change` on the emulator's state in `dir`, as the control tool would.
void ChangeEmulator(const std::string& dir,
                    const std::function<void(emu::StateStore&, emu::Firmware&, emu::Control&)>& change) {
  emu::StateStore store(dir);
  // A missing state is created empty instead of failing.
  emu::StoreSession session(store, emu::StateStore::WhenMissing::CreateEmpty);
  if (!session.Ok()) throw std::runtime_error("emulator set-up: " + session.Error());
  std::vector<emu::DiskEvent> events;
  emu::Firmware firmware(store, events);
  emu::Control control(store, firmware);
  change(store, firmware, control);
  // Changed is called after the change, while the session is still open.
  store.Changed();
}

}  // namespace

bool QuickMode() { return quickMode; }
void SetQuickMode(bool quick) { quickMode = quick; }

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "duomark-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so afterwards `pattern` holds the folder it made.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

void AddEnclosures(const std::string& dir, EnclosureKind kind, int count, std::int64_t latencyUs) {
  ChangeEmulator(dir, [&](emu::StateStore& store, emu::Firmware&, emu::Control&) {
    std::vector<emu::DiskEvent> events;
    Check(emu::BuildScenario(store, ScenarioOf(kind, count, latencyUs), events));
  });
}

void AddDemoSet(const std::string& dir) {
  ChangeEmulator(dir, [&](emu::StateStore& store, emu::Firmware&, emu::Control&) {
    std::vector<emu::DiskEvent> events;
    Check(emu::BuildDemoSet(store, events));
  });
}

void HoldCommand(const std::string& dir, int number, const std::string& kind, int disk, std::int64_t ms) {
  ChangeEmulator(dir, [&](emu::StateStore&, emu::Firmware&, emu::Control& control) {
    Check(control.Hang(number, kind, disk, 1, ms));
  });
}

// This overwrites any existing value. The destructor removes the variable and does not restore an
// earlier value.
UseFolder::UseFolder(const std::string& dir) { ::setenv("DUOMARK_EMU_DIR", dir.c_str(), 1); }
UseFolder::~UseFolder() { ::unsetenv("DUOMARK_EMU_DIR"); }

void BindEmulatedLibrary() {
  // Binding, shimming and measuring happen once per process; a throw leaves `bound` false.
  static bool bound = false;
  if (bound) return;
  if (BindBridgeLibrary() == nullptr) throw std::runtime_error("cannot bind libKVUsbDll.so");
  InstallShim();
  meter.overheadPerCallNs = MeasureShimOverhead();
  bound = true;
}

const char* EntryName(int entry) {
  static constexpr const char* kNames[kEntryCount] = {"GetUsbIdList", "KVGetModelNameEx", "KVInquiryEx",
                                                      "ATACBExecuteEx", "KVScsiCdbPassThroughEx"};
  // `entry` must lie in 0..kEntryCount-1, because it is not checked.
  return kNames[entry];
}

std::int64_t CallCounts::Total() const {
  std::int64_t total = 0;
  for (const auto n : calls) total += n;
  return total;
}

void ShimMeter::Start() {
  // The shim's measured overhead is kept across runs.
  meter.counts = {};
  meter.outsideNs = 0;
  meter.insideWallNs = 0;
  meter.running = true;
  meter.lastReturnNs = ThreadCpuNs();
}

std::int64_t ShimMeter::Stop() {
  // This closes the last outside stretch, from the last return until now.
  meter.outsideNs += ThreadCpuNs() - meter.lastReturnNs;
  meter.running = false;
  // Before binding the overhead is -1 and counts as 0. For example, 5,000,000 ns outside, less
  // 40,000 calls at 50 ns (2,000,000 ns), leaves 3,000,000 ns; a negative result becomes 0.
  const std::int64_t overhead = std::max<std::int64_t>(0, meter.overheadPerCallNs) * meter.counts.Total();
  return std::max<std::int64_t>(0, meter.outsideNs - overhead);
}

const CallCounts& ShimMeter::Counts() const { return meter.counts; }
std::int64_t ShimMeter::LibraryWallNs() const { return meter.insideWallNs; }

ShimMeter& Meter() {
  static ShimMeter instance;
  return instance;
}

std::int64_t ThreadCpuNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int Refresh(DeviceTable& table) {
  static const Texts texts;
  const DiscoveryResult result = RunDiscovery(table, texts);
  // The status update runs only when discovery's result is not Empty. The device count is returned
  // either way.
  if (!result.Empty()) UpdateStatus(table, 0, StatusChoices{}, texts, Writes::Allowed);
  return table.DeviceCount;
}

}  // namespace duomark::bench
