/*
 * Derives an enclosure's RAID state from its two configuration sectors and the disks present, then
 * settles and repairs it. EvaluateRaidState resets every derived field, counts valid sectors and
 * compares modes, partner identities and stamps into three mismatch flags. From those flags it
 * decides degraded, broken, mode and capacity, and it gets capacity only through the caller's
 * rule. ResolveSelectedMode then overrides the shown mode of an inconsistent or hot-swapped
 * record. StampSurvivingMembers, gated by StampDue, restamps the lone member of a degraded mirror.
 */
#include "model/RaidState.h"

#include <cstring>

#include "protocol/TimeStamp.h"

namespace duomark {

namespace {

// Shifting right by 21 divides a sector count by 2^21 sectors per GB: 3,907,029,168 sectors give
// 1863.
constexpr unsigned kSectorsPerGBShift = 21;

// Equal up to n characters, or up to a position where both hold a zero.
bool TextEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  // Bytes after a zero both strings share are ignored, so "AB\0x" and "AB\0y" compare equal.
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

bool StampsDiffer(const DeviceRecord& record) {
  return std::memcmp(record.Sectors[0].TimeStamp(), record.Sectors[1].TimeStamp(),
                     sector::kTimeStampSize) != 0;
}

bool AnyMismatch(const DeviceRecord& record) {
  return record.ModeMismatch || record.MemberMismatch || record.StampMismatch;
}

bool MembersDisagree(const DeviceRecord& record) {
  const RaidInfoSector& s0 = record.Sectors[0];
  const RaidInfoSector& s1 = record.Sectors[1];
  // Each sector must name the other disk's model and serial, and the eight bytes at the array-size
  // offset must match in both sectors.
  return !TextEqual(s0.PartnerModel(), record.DiskModel[1].data(), kModelSize) ||
         !TextEqual(s1.PartnerModel(), record.DiskModel[0].data(), kModelSize) ||
         !TextEqual(s0.PartnerSerial(), record.DiskSerial[1].data(), kSerialSize) ||
         !TextEqual(s1.PartnerSerial(), record.DiskSerial[0].data(), kSerialSize) ||
         std::memcmp(s0.bytes + sector::kArraySize, s1.bytes + sector::kArraySize, 8) != 0;
}

}  // namespace

void EvaluateRaidState(DeviceRecord& record, bool hotSwapFlagged, const CapacityRule& capacity) {
  // Every derived field is cleared first, so a record evaluated again keeps nothing from an
  // earlier pass.
  record.ValidSectorCount = 0;
  record.ModeMismatch = record.MemberMismatch = record.StampMismatch = false;
  record.RebuildActive = false;
  record.RebuildSourcePort = 0;
  record.Degraded = record.Broken = false;
  record.ArrayCapacityGB = 0;
  record.BothDisksPresent = false;
  record.Mode = kModeJbod;

  bool markFound = false;
  for (int p = 0; p < kDisks; ++p) {
    if (record.Sectors[p].Valid()) record.ValidSectorCount += 1;
    // When both sectors carry the mark, port 1 is the one kept as RebuildSourcePort.
    if (record.Sectors[p].IsRebuildSource()) {
      markFound = true;
      record.RebuildSourcePort = p;
    }
  }

  const int m0 = record.Sectors[0].RaidMode();
  const int m1 = record.Sectors[1].RaidMode();
  const auto arrayMode = [](int m) { return m != kModeNotConfigured && m != kModeJbod; };
  // Two valid sectors where neither holds an array mode (JBOD or not configured) set no mismatch
  // at all.
  if (record.ValidSectorCount >= 2 && (arrayMode(m0) || arrayMode(m1))) {
    if (m0 != m1) {
      record.ModeMismatch = true;
    } else {
      if (MembersDisagree(record)) record.MemberMismatch = true;
      if (m0 == kModeRaid1 && StampsDiffer(record)) record.StampMismatch = true;
    }
  } else if (record.ValidSectorCount == 1 && record.DiskCount > 1) {
    record.ModeMismatch = true;
    record.MemberMismatch = true;
    if ((m0 == kModeRaid1 || m1 == kModeRaid1) && StampsDiffer(record)) record.StampMismatch = true;
  }

  // A mark counts as a running rebuild only when both sectors are valid and name each other.
  record.RebuildActive = (markFound && record.ValidSectorCount >= 2 && !record.MemberMismatch) ? 1 : 0;

  if (record.ValidSectorCount >= 1) {
    if (record.DiskCount >= 2) {
      // With two disks, degraded and broken follow only from a mismatch, so a consistent pair
      // stays healthy.
      if (AnyMismatch(record)) {
        if (m0 == kModeRaid1 || m1 == kModeRaid1) record.Degraded = true;
        if (IsBrokenModeCode(m0) || IsBrokenModeCode(m1)) record.Broken = true;
      }
    } else {
      // With fewer disks, only the first present port's sector decides, and the break stops after
      // it.
      for (int p = 0; p < 2; ++p) {
        if (!record.Ports[p].Present) continue;
        const int mode = record.Sectors[p].RaidMode();
        if (mode == kModeRaid1) record.Degraded = true;
        if (IsBrokenModeCode(mode)) record.Broken = true;
        break;
      }
    }
  }

  // The capacity rule is asked once per valid sector visited. If sector 0 is valid but not
  // configured and sector 1 is valid RAID 1, it is asked twice and Mode ends as RAID 1.
  if (!AnyMismatch(record) && !hotSwapFlagged) {
    for (int p = 0; p < kDisks; ++p) {
      if (!record.Sectors[p].Valid()) continue;
      record.Mode = record.Sectors[p].RaidMode();
      record.ArrayCapacityGB = capacity(record.Sectors[p].Over2TB());
      if (record.Mode != kModeNotConfigured) break;
    }
  }

  if (record.DiskCount >= 2) {
    record.BothDisksPresent = true;
  } else if (record.Mode != kModeRaid1) {
    record.Mode = kModeJbod;
  } else {
    // A lone mirror member exports its half on its own; its sector knows the size.
    for (int p = 0; p < kDisks; ++p) {
      if (!record.Sectors[p].Valid()) continue;
      // The size comes from the sector's own array size, not from the capacity rule.
      record.ArrayCapacityGB =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(record.Sectors[p].ArraySize() >> kSectorsPerGBShift));
      break;
    }
  }
}

ChangedPorts ResolveSelectedMode(DeviceTable& table, int s, const CapacityRule& capacity) {
  ChangedPorts changed;
  DeviceRecord& record = table.Record(s);
  const bool hotSwapped = table.HotSwapFlags[s] != 0;
  // A consistent record that was not hot-swapped keeps its mode and reports no changed ports.
  if (!AnyMismatch(record) && !hotSwapped) return changed;

  // When a record is both degraded and hot-swapped, the capacity rule is asked twice, and the
  // second answer stays.
  if (record.Degraded) {
    record.Mode = kModeRaid1;
    record.ArrayCapacityGB = capacity(record.Sectors[0].Over2TB());
  }
  if (hotSwapped) {
    record.Mode = kModeRaid1;
    table.HotSwapFlags[s] = 0;
    const auto& snapshot = table.PortSnapshots[s];
    // The last present port is the reference, so port 1 wins when both are present. With neither
    // present it stays 0.
    int ref = 0;
    if (record.Ports[0].Present) {
      ref = 0;
      changed.port0 = !snapshot[0].Present;
    }
    if (record.Ports[1].Present) {
      ref = 1;
      changed.port1 = !snapshot[1].Present;
    }
    record.ArrayCapacityGB = capacity(record.Sectors[ref].Over2TB());
  }
  return changed;
}

bool StampDue(const DeviceRecord& record) {
  // Only a degraded record with exactly one valid sector is a candidate.
  if (!record.Degraded || record.ValidSectorCount != 1) return false;
  // A disk that could not be read may be a healthy partner: its survivor is no lone
  // member, and stamping it would degrade the mirror for good.
  for (int p = 0; p < kDisks; ++p)
    if (record.Ports[p].Present && record.DiskReadFailed[p]) return false;
  return true;
}

std::vector<int> StampSurvivingMembers(DeviceRecord& record) {
  std::vector<int> toWrite;
  if (!StampDue(record)) return toWrite;
  // Room for 14 stamp digits and a terminating zero.
  char digits[15] = {};
  FormatTimeStamp(digits);
  for (int p = 0; p < 2; ++p) {
    if (!record.Ports[p].Present) continue;
    RaidInfoSector& sec = record.Sectors[p];
    StampAsLoneMember(sec, digits);
    // Every present sector is stamped in memory, but only sectors still valid afterwards are
    // returned for writing.
    if (sec.Valid()) toWrite.push_back(p);
  }
  return toWrite;
}

}  // namespace duomark
