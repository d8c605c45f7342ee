/*
 * Condenses a settled DeviceRecord and its StatusSnapshot into an EnclosureState. HealthOf ranks
 * the record's flags, FactsOf fills each disk from both inputs and ArrayBytes sizes the array. The
 * OperationChecks refusals fill the actions, and the snapshot itself is copied in. key, number,
 * label and rebuild.lbas keep their defaults here.
 */
#include "model/EnclosureState.h"

#include "model/OperationChecks.h"

namespace duomark {

namespace {

constexpr std::uint64_t kSectorBytes = 512;

bool IsArrayMode(int mode) { return mode == kModeRaid0 || mode == kModeRaid1 || mode == kModeSpan || mode == kModeSpanWritten; }

// The bytes of the array the enclosure exports, from its members' sectors; none for a
// JBOD or an enclosure without a configured array.
std::optional<std::uint64_t> ArrayBytes(const DeviceRecord& record) {
  if (!IsArrayMode(record.Mode)) return std::nullopt;
  for (int p = 0; p < kDisks; ++p)
    if (record.Ports[p].Present && record.Sectors[p].Valid()) return record.Sectors[p].ArraySize() * kSectorBytes;
  return std::nullopt;
}

DiskFacts FactsOf(const DeviceRecord& record, const StatusSnapshot& display, const LatestData& latest, int p) {
  DiskFacts disk;
  const auto i = static_cast<std::size_t>(p);
  disk.present = record.Ports[p].Present;
  if (!disk.present) return disk;
  const DiskStatus& shown = display.disks[i];
  disk.readError = record.DiskReadFailed[p];
  disk.model = shown.model;
  disk.serial = shown.serial;
  disk.capacityGB = record.DiskCapacityGB[p];
  disk.maxLba = record.DiskMaxLba[p];
  // maxLba is the last addressable sector, so the count is one more: 1953525167 gives 1953525168
  // sectors, 1000204886016 bytes. A zero maxLba leaves bytes empty.
  if (!disk.readError && disk.maxLba != 0) disk.bytes = (disk.maxLba + 1) * kSectorBytes;
  const RaidInfoSector& sec = record.Sectors[p];
  disk.sectorValid = sec.Valid() != 0;
  if (disk.sectorValid) {
    disk.sectorMode = sec.RaidMode();
    disk.arraySectors = sec.ArraySize();
    disk.over2TB = sec.Over2TB() != 0;
  }
  disk.stamp = MemberStamp(record, p);
  disk.latestData = latest.latest[i];
  // Set only when the display draws a bar per disk and this disk's bar is shown.
  if (display.array.barPerDisk && display.array.capacity[i].shown) disk.exportedGB = display.array.capacity[i].gigabytes;
  return disk;
}

}  // namespace

const char* HealthWord(Health health) {
  switch (health) {
    case Health::Unreadable: return "unreadable";
    case Health::NoDisks: return "no disks";
    case Health::Broken: return "broken";
    case Health::Rebuilding: return "rebuilding";
    case Health::Degraded: return "degraded";
    case Health::Ok: return "ok";
  }
  // Reached only for a value outside the enumerators.
  return "ok";
}

Health HealthOf(const DeviceRecord& record) {
  if (!record.BridgeAnswered) return Health::Unreadable;
  // Any present disk that failed to read makes the whole enclosure unreadable, before the disk
  // count is looked at.
  for (int p = 0; p < kDisks; ++p)
    if (record.Ports[p].Present && record.DiskReadFailed[p]) return Health::Unreadable;
  if (record.DiskCount == 0) return Health::NoDisks;
  // Checked before Broken, so a record flagged as both rebuilding and broken reads as rebuilding.
  if (record.RebuildActive) return Health::Rebuilding;
  if (record.Broken) return Health::Broken;
  if (record.Degraded) return Health::Degraded;
  return Health::Ok;
}

EnclosureState DescribeEnclosure(const DeviceRecord& record, const StatusSnapshot& display) {
  EnclosureState state;
  state.path = PathOf(record);
  state.serial = SerialOf(record);
  state.is1394 = record.Is1394;
  state.health = HealthOf(record);
  state.mode = record.Mode;
  state.degraded = record.Degraded;
  state.broken = record.Broken;
  state.capacityBytes = ArrayBytes(record);
  const LatestData latest = LatestDataOf(record);
  const MemberAges ages = AgesOf(record);
  // ages is used for a disk below only where the display left that disk's age Unknown.
  state.agesByStamp = latest.byStamp;
  for (int p = 0; p < kDisks; ++p) {
    state.disks[static_cast<std::size_t>(p)] = FactsOf(record, display, latest, p);
    // The display names the halves of a degraded mirror only; the facts name them wherever known.
    state.disks[static_cast<std::size_t>(p)].age =
        display.disks[static_cast<std::size_t>(p)].age != MemberAge::Unknown ? display.disks[static_cast<std::size_t>(p)].age
                                                                             : ages.age[static_cast<std::size_t>(p)];
  }
  // The array's bar, or the bar of a lone disk: the one volume the enclosure exports.
  const auto& bars = display.array.capacity;
  // With one bar its figure is taken as is. With a bar per disk, a single shown bar is taken, and
  // two or no shown bars leave capacityGB empty.
  if (!display.array.barPerDisk) {
    state.capacityGB = bars[0].gigabytes;
  } else if (bars[0].shown != bars[1].shown) {
    state.capacityGB = bars[0].shown ? bars[0].gigabytes : bars[1].gigabytes;
  }
  state.rebuild.running = record.RebuildActive;
  state.rebuild.sourcePort = record.RebuildSourcePort;
  state.actions.deleteArray = DeleteArrayRefusal(display);
  for (int p = 0; p < kDisks; ++p) {
    state.actions.deleteDisk[static_cast<std::size_t>(p)] = DeleteDiskRefusal(record, display, p);
    state.actions.rebuildFrom[static_cast<std::size_t>(p)] = RequestRebuildRefusal(record, display, p);
  }
  state.display = display;
  return state;
}

}  // namespace duomark
