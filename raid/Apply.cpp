/*
 * Decides whether a mode choice may be applied and writes it to every present member of one
 * enclosure. Non-JBOD modes go through WriteRaidConfiguration; JBOD is checked for addressability
 * first and then gets either the minimal JBOD sector or an all-zero one per port. After the
 * configuration writes, LBA 0-63 of each present disk are blanked unless a mirror becomes JBOD,
 * and the bridge is warm-booted last.
 */
#include "raid/Apply.h"

#include <cstring>

#include "bridge/Commands.h"
#include "bridge/RaidInfoSector.h"
#include "raid/DiskWrites.h"

namespace duomark {

// Negative or too-large indexes map to -1 instead of reading past the table.
int ModeForChoice(int choiceIndex) {
  if (choiceIndex < 0 || choiceIndex >= static_cast<int>(ModeChoiceTable.size())) return -1;
  return ModeChoiceTable[static_cast<std::size_t>(choiceIndex)];
}

bool CanApplyMode(int deviceCount, int choiceIndex, bool over2TB, const DeviceRecord& selected) {
  if (deviceCount == 0) return false;
  // JBOD depends only on the Over 2TB option; member presence and sizes are not checked.
  if (choiceIndex == kJbodChoice) return over2TB;
  return selected.BothDisksPresent != 0 &&
         ComputeArraySize(selected, ModeForChoice(choiceIndex), over2TB ? 1 : 0).has_value();
}

std::array<std::uint8_t, 512> MinimalJbodSector() {
  std::array<std::uint8_t, 512> bytes{};
  std::memcpy(bytes.data() + sector::kSignature, sector::kSignatureText, 2);
  bytes[sector::kRaidMode] = kModeJbod;
  bytes[sector::kOver2TB] = 1;
  std::memcpy(bytes.data() + sector::kVendorTag, sector::kVendorTagText, sector::kVendorTagSize);
  return bytes;
}

bool BootAreaWipeDue(int previousMode, int newMode) {
  // Only the RAID 1 to JBOD change is exempt; every other pair, even an unchanged mode, wipes.
  return !(previousMode == kModeRaid1 && newMode == kModeJbod);
}

const std::string& ChangeQuestion(const DeviceRecord& record, const Texts& texts) {
  return record.RebuildActive ? texts.RebuildStop : texts.ConfirmRAIDChange;
}

OperationOutcome ApplyRaidMode(DeviceRecord& record, int raidMode, bool over2TB) {
  // Taken before any write, so the wipe rule compares with the mode the disks had.
  const int previousMode = record.Mode;
  if (raidMode != kModeJbod) {
    if (!WriteRaidConfiguration(record, raidMode, over2TB ? 1 : 0, 0, 0)) return {};
  } else {
    // A member the commands cannot reach would fail only after the others were written.
    if (!MembersAddressable(record)) return {};
    // JBOD without Over 2TB is a blank sector: the disks are left unconfigured.
    const std::array<std::uint8_t, 512> jbod =
        over2TB ? MinimalJbodSector() : std::array<std::uint8_t, 512>{};
    for (int p = 0; p < kPortSlots; ++p) {
      if (!record.Ports[p].Present) continue;
      // Stops at the first failed write; earlier ports already carry the JBOD or blank sector.
      if (!WriteConfigSectorAndFlush(record, p, jbod.data())) return {};
    }
  }

  if (BootAreaWipeDue(previousMode, raidMode)) {
    const std::array<std::uint8_t, 512> blank{};
    for (int p = 0; p < kPortSlots; ++p) {
      if (!record.Ports[p].Present) continue;
      // Best effort: the configuration is already on the disks.
      for (std::uint32_t lba = 0; lba < kBootAreaSectors; ++lba)
        WriteDiskSector(record.DevicePath, lba, blank.data(), sector::kSize, p, record.Is1394,
                        record.Ports[p].Lba48);
      // Flushed once per disk after all 64 writes, whose results are not looked at.
      FlushDiskCache(record.DevicePath, p);
    }
  }
  // Written is true here whatever the warm boot answers.
  return {true, WarmBootBridge(record.DevicePath) != 0};
}

}  // namespace duomark
