/*
 * Derives the status display's plain data from a settled DeviceRecord. DescribeStatus first fills
 * each disk from its port and sector, then appends degrade and broken marks to the disks' mode
 * texts. DescribeModes and DescribeCapacity then choose either one array label and bar or one per
 * disk. DescribeDiskDeletes runs last because it narrows the delete permissions and may append
 * source or target to the mode texts. Every later step only adds to texts that DescribeDisk set,
 * so that step must come first.
 */
#include "model/StatusSnapshot.h"

#include <cstring>

#include "model/ApplyRules.h"

namespace duomark {

namespace {

// Shifting a sector count right by 21 divides by 2,097,152; for example 976,773,168 >> 21 = 465,
// shown as "465 GB".
constexpr unsigned kSectorsPerGBShift = 21;
// A disk reporting this many GB or more is shown as the capped 2048 when the Over 2TB option is
// off.
constexpr std::uint64_t kLargeDiskGB = 2047;
constexpr std::int64_t kCappedSizeGB = 2048;  // shown as "2048 GB"

void DescribeDisk(const DeviceRecord& record, int p, const Texts& texts, DiskStatus& disk) {
  disk.present = record.Ports[p].Present;
  // An absent port keeps every default: not present, no read error, empty texts.
  if (!disk.present) return;  // every text stays empty
  disk.readError = record.DiskReadFailed[p] != 0;
  const int mode = record.Sectors[p].RaidMode();
  disk.model = AtaText(record.DiskModel[p].data(), kModelSize);
  disk.serial = AtaText(record.DiskSerial[p].data(), kSerialSize);
  // The mode label is localised for an unconfigured disk, while sectorModeName below always keeps
  // the plain name.
  disk.modeText = mode != kModeNotConfigured ? RaidModeName(mode) : texts.szNotConfig;
  disk.sizeText = SizeText(static_cast<long long>(record.DiskCapacityGB[p]));
  disk.sectorModeName = RaidModeName(mode);
}

// "Old" marks the disk that stayed in the enclosure, "New" the one that came back. Where
// neither sign nor stamps tell them apart, the later stamp is the one that stayed.
void MarkOldAndNew(const DeviceRecord& record, const Texts& texts, StatusSnapshot& status) {
  const MemberAges ages = AgesOf(record);
  bool firstStayed = ages.age[0] == MemberAge::Stayed;
  // With unknown ages, the disk whose stamp bytes compare greater counts as the one that stayed.
  // Equal stamps make disk 0 "New" and disk 1 "Old".
  if (!ages.Known())
    firstStayed = std::memcmp(record.Sectors[0].TimeStamp(), record.Sectors[1].TimeStamp(), sector::kTimeStampSize) > 0;
  status.disks[0].ageText = firstStayed ? texts.szOld : texts.szNew;
  status.disks[1].ageText = firstStayed ? texts.szNew : texts.szOld;
  status.disks[0].age = firstStayed ? MemberAge::Stayed : MemberAge::Returned;
  status.disks[1].age = firstStayed ? MemberAge::Returned : MemberAge::Stayed;
}

std::int64_t DiskBarGB(const DeviceRecord& record, int p) {
  const RaidInfoSector& sec = record.Sectors[p];
  // A valid non-JBOD sector's bar shows the array size it records, not the disk's own capacity.
  if (sec.Valid() && sec.RaidMode() != kModeJbod) return static_cast<std::int64_t>(sec.ArraySize() >> kSectorsPerGBShift);
  // Without the Over 2TB option the bridge exports at most 2 TiB of a single disk.
  if (sec.Over2TB() == 0 && record.DiskCapacityGB[p] >= kLargeDiskGB) return kCappedSizeGB;
  return static_cast<std::int64_t>(record.DiskCapacityGB[p]);
}

Shown Bar(std::int64_t gigabytes) { return {true, SizeText(gigabytes), gigabytes}; }

void DescribeModes(const DeviceRecord& record, const Texts& texts, StatusSnapshot& status) {
  ArrayStatus& array = status.array;
  // JBOD shows one label per disk when the modes disagree or the pair is degraded; other modes do
  // so only when degraded.
  const bool perDisk = record.Mode == kModeJbod ? (record.ModeMismatch || record.Degraded) : record.Degraded;
  if (perDisk) {
    for (int p = 0; p < 2; ++p) {
      Shown& label = array.diskModes[static_cast<std::size_t>(p)];
      label.shown = record.Ports[p].Present;
      // A present disk with no valid sector is labelled "JBOD", a fixed text that is not
      // localised.
      if (label.shown) label.text = record.Sectors[p].Valid() ? status.disks[static_cast<std::size_t>(p)].modeText : "JBOD";
    }
    return;
  }
  array.mode = {true, RaidModeName(record.Mode)};
  // No space before the bracket, giving "RAID 1(Rebuilding)".
  if (record.Mode != kModeJbod && record.RebuildActive) array.mode.text += "(" + texts.szRebuilding + ")";
}

void DescribeCapacity(const DeviceRecord& record, StatusSnapshot& status) {
  const int mode = record.Mode;
  // One array bar is shown for a healthy RAID 1 or a broken mode code; a degraded mirror and every
  // other mode get per-disk bars.
  const bool wholeArray = mode == kModeRaid1 ? !record.Degraded : IsBrokenModeCode(mode);
  if (wholeArray) {
    status.array.capacity[0] = Bar(record.ArrayCapacityGB);
    // A healthy mirror keeps its boot area on delete: each disk still holds the volume.
    if (mode == kModeRaid1) status.allowed.includeMbr = false;
    return;
  }
  status.array.barPerDisk = true;
  for (int p = 0; p < 2; ++p) {
    if (record.Ports[p].Present) status.array.capacity[static_cast<std::size_t>(p)] = Bar(DiskBarGB(record, p));
  }
  // Only this branch recomputes deleteArray; the whole-array branch keeps its default of true.
  status.allowed.deleteArray = record.Sectors[0].Valid() || record.Sectors[1].Valid();
}

void DescribeDiskDeletes(const DeviceRecord& record, const Texts& texts, StatusSnapshot& status) {
  auto& disks = status.disks;
  // The starting permission: a present disk with a valid sector. The checks below may only clear
  // it.
  for (int p = 0; p < 2; ++p)
    disks[static_cast<std::size_t>(p)].deleteAllowed = record.Ports[p].Present && record.Sectors[p].Valid();
  // Spanned modes never allow deleting one disk's information.
  if (record.Mode == kModeSpan || record.Mode == kModeSpanWritten) {
    disks[0].deleteAllowed = disks[1].deleteAllowed = false;
    return;
  }
  // Degraded, broken or mismatched pairs keep the per-disk permissions set above.
  if (record.Degraded || record.Broken || record.ModeMismatch) return;
  // Among the remaining consistent pairs, only a rebuilding one keeps them, and its mode texts
  // gain the source and target roles.
  if (!record.RebuildActive) {
    disks[0].deleteAllowed = disks[1].deleteAllowed = false;
    return;
  }
  const bool firstIsSource = record.Sectors[0].IsRebuildSource();
  disks[0].modeText += "(" + (firstIsSource ? texts.szSource : texts.szTarget) + ")";
  disks[1].modeText += "(" + (firstIsSource ? texts.szTarget : texts.szSource) + ")";
}

}  // namespace

// A mirror qualifies with two or more disks; otherwise there must be exactly two disks, and at
// least one must hold a RAID 1 sector.
bool QualifiesForRebuild(const DeviceRecord& record) {
  if (record.Mode == kModeRaid1 && record.DiskCount >= 2) return true;
  return record.DiskCount == 2 &&
         (record.Sectors[0].RaidMode() == kModeRaid1 || record.Sectors[1].RaidMode() == kModeRaid1);
}

std::string SizeText(long long gigabytes) { return std::to_string(gigabytes) + " GB"; }

StatusSnapshot DescribeStatus(const DeviceRecord& record, int deviceCount, const StatusChoices& choices,
                              const Texts& texts, const SettleFacts& facts) {
  StatusSnapshot status;
  status.allowed.apply = CanApplyMode(deviceCount, choices.modeChoice, choices.over2TB, record);
  for (int p = 0; p < 2; ++p) DescribeDisk(record, p, texts, status.disks[static_cast<std::size_t>(p)]);
  // The rebuild directions come from the facts found before settling; they are not recomputed from
  // the settled record.
  status.allowed.rebuild = facts.rebuild;

  if (facts.inconsistent) {
    status.showRebuildPage = true;
    // Old and New are marked only for an inconsistent pair that is also degraded.
    if (record.Degraded) MarkOldAndNew(record, texts, status);
    if (facts.hotSwapped) {
      status.disks[0].inserted = facts.inserted.port0;
      status.disks[1].inserted = facts.inserted.port1;
    }
  }
  // Only disks whose own sector is RAID 1 get the mark, e.g. "RAID 1 (Degrade)"; the warning is
  // raised either way.
  if (record.Degraded) {
    for (int p = 0; p < 2; ++p)
      if (record.Ports[p].Present && record.Sectors[p].RaidMode() == kModeRaid1)
        status.disks[static_cast<std::size_t>(p)].modeText += " (" + texts.szDegrade + ")";
    status.degradeWarning = true;
  }
  if (record.Broken) {
    for (int p = 0; p < 2; ++p)
      if (record.Ports[p].Present && IsBrokenModeCode(record.Sectors[p].RaidMode()))
        status.disks[static_cast<std::size_t>(p)].modeText += " (" + texts.szBroken + ")";
  }

  DescribeModes(record, texts, status);
  DescribeCapacity(record, status);

  status.rebuilding = record.RebuildActive;
  if (status.rebuilding) status.showRebuildPage = true;
  // Presence is watched only for a mirror that is not rebuilding.
  status.watchHotSwap = !status.rebuilding && record.Mode == kModeRaid1;

  DescribeDiskDeletes(record, texts, status);
  status.allowed.rebuildPage = QualifiesForRebuild(record);
  return status;
}

}  // namespace duomark
