/*
 * Removes an array's configuration by writing an all-zero configuration sector to every present
 * member, or to one chosen port, and then warm-booting the bridge. BlankMember does the per-disk
 * work: it zeroes the in-memory copy, writes the blank sector, optionally blanks LBA 0, and
 * flushes. Addressability is checked before the first write so a failure does not leave some disks
 * blanked.
 */
#include "raid/Delete.h"

#include <array>
#include <cstring>

#include "bridge/Commands.h"
#include "bridge/RaidInfoSector.h"
#include "raid/DiskWrites.h"

namespace duomark {

namespace {

// Blanks one present member; false when its configuration write failed.
bool BlankMember(DeviceRecord& record, int p, bool includeMbr) {
  const std::array<std::uint8_t, sector::kSize> blank{};
  // Cleared before the write, so a failed write still leaves the in-memory copy blank, Valid
  // included.
  std::memset(record.Sectors[p].bytes, 0, sizeof record.Sectors[p].bytes);
  if (!WriteRaidInfoSector(record.DevicePath, blank.data(), sector::kSize, record.DiskMaxLba[p], p,
                           record.Is1394, record.Ports[p].Lba48))
    return false;
  // The LBA 0 write's result does not decide the outcome; only the configuration write does.
  if (includeMbr)
    WriteDiskSector(record.DevicePath, 0, blank.data(), sector::kSize, p, record.Is1394,
                    record.Ports[p].Lba48);
  FlushDiskCache(record.DevicePath, p);
  return true;
}

}  // namespace

bool IncludeMbrFor(const DeviceRecord& record) {
  // LBA 0 is kept only for RAID 1 with Degraded at 0; any other mode, or a degraded mirror,
  // includes it.
  return !(record.Mode == kModeRaid1 && record.Degraded == 0);
}

OperationOutcome DeleteArray(DeviceRecord& record, bool includeMbr) {
  if (!MembersAddressable(record)) return {};
  for (int p = 0; p < kPortSlots; ++p) {
    if (!record.Ports[p].Present) continue;
    if (!BlankMember(record, p, includeMbr)) return {};
  }
  return {true, WarmBootBridge(record.DevicePath) != 0};
}

OperationOutcome DeleteDiskRaidInfo(DeviceRecord& record, int port, bool includeMbr) {
  // Checked first because the port indexes the Ports and DiskMaxLba arrays.
  if (port != 0 && port != 1) return {};
  if (record.Ports[port].Present) {
    if (!RaidInfoSectorAddressable(record.DiskMaxLba[port], record.Ports[port].Lba48)) return {};
    if (!BlankMember(record, port, includeMbr)) return {};
  }
  return {true, WarmBootBridge(record.DevicePath) != 0};
}

}  // namespace duomark
