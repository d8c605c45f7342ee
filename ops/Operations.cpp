#include "ops/Operations.h"

#include <array>
#include <cstring>

#include "ops/Channel.h"
#include "model/ApplyRules.h"
#include "ops/ConfigWriter.h"

namespace duomark {

namespace {

// After the writes: the warm boot, whose refusal the caller reports.
OperationOutcome WarmBooted(const DeviceRecord& record) { return {true, ChannelOf(record).WarmBoot() != 0}; }

// Blanks one present member; false when its configuration write failed.
bool BlankMember(DeviceRecord& record, int p, bool includeMbr) {
  const std::array<std::uint8_t, sector::kSize> blank{};
  std::memset(record.Sectors[p].bytes, 0, sizeof record.Sectors[p].bytes);
  const EnclosureChannel channel = ChannelOf(record);
  if (!channel.WriteRaidInfo(p, blank.data())) return false;
  if (includeMbr) channel.WriteSector(p, 0, blank.data());
  channel.Flush(p);
  return true;
}

int PresentMembers(const DeviceRecord& record) {
  int members = 0;
  for (int p = 0; p < kDisks; ++p) members += record.Ports[p].Present ? 1 : 0;
  return members;
}

// A configuration write and its flush.
constexpr int kConfigCommands = 2;
constexpr int kWarmBootCommands = 1;

}  // namespace

OperationOutcome ApplyRaidMode(DeviceRecord& record, int raidMode, bool over2TB) {
  const int previousMode = record.Mode;
  if (raidMode != kModeJbod) {
    if (!WriteRaidConfiguration(record, raidMode, over2TB ? 1 : 0, 0, 0)) return {};
  } else {
    // A member the commands cannot reach would fail only after the others were written.
    if (!MembersAddressable(record)) return {};
    // JBOD without Over 2TB is a blank sector: the disks are left unconfigured.
    const std::array<std::uint8_t, sector::kSize> jbod =
        over2TB ? MinimalJbodSector() : std::array<std::uint8_t, sector::kSize>{};
    for (int p = 0; p < kDisks; ++p) {
      if (!record.Ports[p].Present) continue;
      if (!WriteConfigSectorAndFlush(record, p, jbod.data())) return {};
    }
  }

  if (BootAreaWipeDue(previousMode, raidMode)) {
    const std::array<std::uint8_t, sector::kSize> blank{};
    const EnclosureChannel channel = ChannelOf(record);
    for (int p = 0; p < kDisks; ++p) {
      if (!record.Ports[p].Present) continue;
      // Best effort: the configuration is already on the disks.
      for (std::uint32_t lba = 0; lba < kBootAreaSectors; ++lba) channel.WriteSector(p, lba, blank.data());
      channel.Flush(p);
    }
  }
  return WarmBooted(record);
}

OperationOutcome DeleteArray(DeviceRecord& record, bool includeMbr) {
  if (!MembersAddressable(record)) return {};
  for (int p = 0; p < kDisks; ++p) {
    if (!record.Ports[p].Present) continue;
    if (!BlankMember(record, p, includeMbr)) return {};
  }
  return WarmBooted(record);
}

OperationOutcome DeleteDiskRaidInfo(DeviceRecord& record, int port, bool includeMbr) {
  if (port != 0 && port != 1) return {};
  if (record.Ports[port].Present) {
    if (!RaidInfoSectorAddressable(record.DiskMaxLba[port], record.Ports[port].Lba48)) return {};
    if (!BlankMember(record, port, includeMbr)) return {};
  }
  return WarmBooted(record);
}

OperationOutcome RequestRebuild(DeviceRecord& record, int source) {
  if (source != 0 && source != 1) return {};
  // Read before anything is rewritten: the new sectors replace the source's.
  const int mode = record.Sectors[source].RaidMode();
  const int over2TB = record.Sectors[source].Over2TB();
  if (!WriteRaidConfiguration(record, mode, over2TB, 1, source)) return {};
  return WarmBooted(record);
}

int ApplyCommandCount(const DeviceRecord& record, int raidMode) {
  const int wipe = BootAreaWipeDue(record.Mode, raidMode) ? static_cast<int>(kBootAreaSectors) + 1 : 0;
  return PresentMembers(record) * (kConfigCommands + wipe) + kWarmBootCommands;
}

int DeleteArrayCommandCount(const DeviceRecord& record, bool includeMbr) {
  return PresentMembers(record) * (kConfigCommands + (includeMbr ? 1 : 0)) + kWarmBootCommands;
}

int DeleteDiskCommandCount(const DeviceRecord& record, int port, bool includeMbr) {
  const bool present = (port == 0 || port == 1) && record.Ports[port].Present;
  return (present ? kConfigCommands + (includeMbr ? 1 : 0) : 0) + kWarmBootCommands;
}

int RebuildRequestCommandCount(const DeviceRecord& record) {
  return PresentMembers(record) * kConfigCommands + kWarmBootCommands;
}

}  // namespace duomark
