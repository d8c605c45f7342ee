#include "bridge/RaidInfoSector.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "bridge/Commands.h"
#include "bridge/DiskIdentity.h"
#include "devices/DeviceRecord.h"

namespace duomark {

namespace {

// SPAN leaves out a further 65536 sectors beside each member's reserved tail.
constexpr std::uint64_t kSpanExtraReserve = 65536;
using sector::kReservedPerMember;
constexpr std::uint64_t kLba32Limit = 0xFFFFFFFF;

void CopyPartnerIdentity(RaidInfoSector& sector, const std::uint8_t* partnerIdentify) {
  std::memcpy(sector.bytes + sector::kPartnerSerial, partnerIdentify + identify::kSerial,
              sector::kPartnerSerialSize);
  std::memcpy(sector.bytes + sector::kPartnerModel, partnerIdentify + identify::kModel,
              sector::kPartnerModelSize);
}

}  // namespace

std::uint64_t RaidInfoSector::ArraySize() const {
  std::uint64_t value = 0;
  for (int i = 8; i-- > 0;) value = (value << 8) | bytes[sector::kArraySize + i];
  return value;
}

void RaidInfoSector::SetArraySize(std::uint64_t sectors) {
  for (int i = 0; i < 8; ++i) {
    bytes[sector::kArraySize + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
  }
}

void AcceptRaidInfoSector(const std::uint8_t* raw, RaidInfoSector& sector) {
  if (std::memcmp(raw + sector::kSignature, sector::kSignatureText,
                  sizeof(sector::kSignatureText)) == 0) {
    std::memcpy(sector.bytes, raw, sector::kSize);
    sector.bytes[sector::kValid] = 1;
  } else {
    sector.bytes[sector::kValid] = 0;
  }
}

void BuildRaidInfoSector(RaidInfoSector& sector, int raidMode, int port, int over2TB,
                         const DeviceRecord& record) {
  sector = RaidInfoSector{};
  std::memcpy(sector.bytes + sector::kSignature, sector::kSignatureText,
              sizeof(sector::kSignatureText));
  sector.bytes[sector::kRaidMode] = static_cast<std::uint8_t>(raidMode);
  sector.bytes[sector::kMemberIndex] = static_cast<std::uint8_t>(port);
  if (port >= 0 && port < kPortSlots) {
    std::memcpy(sector.bytes + sector::kPartnerSerial, record.DiskSerial[port],
                sector::kPartnerSerialSize);
    std::memcpy(sector.bytes + sector::kPartnerModel, record.DiskModel[port],
                sector::kPartnerModelSize);
  }
  sector.bytes[sector::kOver2TB] = static_cast<std::uint8_t>(over2TB);
  std::memcpy(sector.bytes + sector::kVendorTag, sector::kVendorTagText, sector::kVendorTagSize);
  sector.bytes[sector::kValid] = 1;
}

std::optional<std::uint64_t> ComputeArraySize(const DeviceRecord& record, int raidMode, int over2TB) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t smallest = kMax;
  for (int p = 0; p < kPortSlots; ++p) {
    if (record.Ports[p].Present) smallest = std::min(smallest, record.DiskMaxLba[p]);
  }
  // Sectors of the smaller member that the volume may use; none when no member is
  // present (smallest + 1 wraps to 0) or the member is within the reserved tail.
  const std::uint64_t memberSectors = smallest + 1;
  std::uint64_t size = smallest;
  switch (raidMode) {
    case kModeRaid0:
      if (memberSectors <= kReservedPerMember || memberSectors - kReservedPerMember > kMax / 2) return std::nullopt;
      size = 2 * (memberSectors - kReservedPerMember);
      break;
    case kModeRaid1:
      if (memberSectors <= kReservedPerMember) return std::nullopt;
      size = memberSectors - kReservedPerMember;
      break;
    case kModeSpan:
    case kModeSpanWritten: {
      // Both ports count, present or not.
      const std::uint64_t first = record.DiskMaxLba[0], second = record.DiskMaxLba[1];
      constexpr std::uint64_t kReserve = 2 * kReservedPerMember + kSpanExtraReserve;
      if (second > kMax - 2 || first > kMax - 2 - second) return std::nullopt;
      const std::uint64_t total = (first + 1) + (second + 1);
      if (total <= kReserve) return std::nullopt;
      size = total - kReserve;
      break;
    }
    default:
      break;
  }
  if (size > kLba32Limit && over2TB == 0) size = kLba32Limit;
  return size;
}

bool MembersAddressable(const DeviceRecord& record) {
  for (int p = 0; p < kPortSlots; ++p) {
    if (record.Ports[p].Present && !RaidInfoSectorAddressable(record.DiskMaxLba[p], record.Ports[p].Lba48))
      return false;
  }
  return true;
}

bool WriteRaidConfiguration(DeviceRecord& record, int raidMode, int over2TB, int markSource,
                            int sourcePort) {
  // Checked before anything is built or sent: a member the commands cannot reach would
  // fail only after its partner got the new sector, and its last LBA of 0 would give
  // the partner a wrapped array size.
  const std::optional<std::uint64_t> arraySize = ComputeArraySize(record, raidMode, over2TB);
  if (!arraySize || !MembersAddressable(record)) return false;

  // One stamp for every member, so the halves of a mirror read as written together.
  char stampText[15] = {};
  FormatTimeStamp(stampText);
  std::uint8_t stamp[sector::kTimeStampSize] = {};
  std::memcpy(stamp, stampText, 14);

  for (int p = 0; p < kPortSlots; ++p) {
    if (!record.Ports[p].Present) continue;
    BuildRaidInfoSector(record.Sectors[p], raidMode, p, over2TB, record);
    std::memcpy(record.Sectors[p].bytes + sector::kTimeStamp, stamp, sizeof(stamp));
  }

  // Each sector names the disk on the other port; an empty port gives zeros.
  CopyPartnerIdentity(record.Sectors[1], record.Identify[0]);
  CopyPartnerIdentity(record.Sectors[0], record.Identify[1]);

  record.Sectors[0].SetArraySize(*arraySize);
  record.Sectors[1].SetArraySize(*arraySize);

  if (markSource != 0 && sourcePort >= 0 && sourcePort < kPortSlots) {
    record.Sectors[sourcePort].bytes[sector::kRebuildMark] = sector::kRebuildMarkBit;
  }

  bool wroteAny = false;
  for (int p = 0; p < kPortSlots; ++p) {
    if (!record.Ports[p].Present) continue;
    if (!WriteRaidInfoSector(record.DevicePath, record.Sectors[p].bytes, sector::kSize,
                             record.DiskMaxLba[p], p, record.Is1394, record.Ports[p].Lba48)) {
      return false;
    }
    wroteAny = true;
    // A failed flush is not reported: the sector itself was accepted.
    FlushDiskCache(record.DevicePath, p);
  }
  return wroteAny;
}

}  // namespace duomark
