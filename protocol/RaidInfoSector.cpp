/*
 * Reads, builds and edits the in-memory copy of a disk's 512-byte configuration sector, and
 * derives the volume size a configuration exports. A RaidInfoSector holds the on-disk bytes plus a
 * Valid byte at index 512 that never goes to disk. AcceptRaidInfoSector sets Valid from the
 * signature of a sector just read, while BuildRaidInfoSector starts a sector from scratch and the
 * Set, Stamp and Clear helpers each overwrite only their own byte ranges. ComputeArraySize and
 * RaidInfoSectorAddressable are pure checks on disk sizes, used before anything is written.
 */
#include "protocol/RaidInfoSector.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "protocol/AtaIdentity.h"
#include "protocol/CommandBytes.h"

namespace duomark {

namespace {

// SPAN leaves out a further 65536 sectors beside each member's reserved tail.
constexpr std::uint64_t kSpanExtraReserve = 65536;
// Largest size a volume may report when the Over 2TB byte is 0.
constexpr std::uint64_t kLba32Limit = 0xFFFFFFFF;
using sector::kReservedPerMember;

}  // namespace

std::uint64_t RaidInfoSector::ArraySize() const {
  std::uint64_t value = 0;
  // Little-endian: bytes are taken from offset 15 down to 8, each shifted in below the last, so
  // bytes 8..15 = 00 10 00 .. 00 give 0x1000.
  for (int i = 8; i-- > 0;) value = (value << 8) | bytes[sector::kArraySize + i];
  return value;
}

void RaidInfoSector::SetArraySize(std::uint64_t sectors) {
  for (int i = 0; i < 8; ++i) {
    // Low byte first, the exact inverse of ArraySize.
    bytes[sector::kArraySize + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
  }
}

bool HasSignature(const std::uint8_t* raw512) {
  return std::memcmp(raw512 + sector::kSignature, sector::kSignatureText, sizeof(sector::kSignatureText)) == 0;
}

void AcceptRaidInfoSector(const std::uint8_t* raw, RaidInfoSector& sector) {
  if (HasSignature(raw)) {
    std::memcpy(sector.bytes, raw, sector::kSize);
    // Valid sits past the 512 copied bytes, so it is set after the copy and never comes from the
    // disk.
    sector.bytes[sector::kValid] = 1;
  } else {
    // The bytes from an earlier accepted sector stay, and only Valid tells callers they no longer
    // count.
    sector.bytes[sector::kValid] = 0;
  }
}

void BuildRaidInfoSector(RaidInfoSector& sector, int raidMode, int port, int over2TB,
                         const std::uint8_t* serial20, const std::uint8_t* model40) {
  // Starts from all zeros, so the rebuild mark, array size and time stamp are zero until set
  // later.
  sector = RaidInfoSector{};
  std::memcpy(sector.bytes + sector::kSignature, sector::kSignatureText, sizeof(sector::kSignatureText));
  sector.bytes[sector::kRaidMode] = static_cast<std::uint8_t>(raidMode);
  sector.bytes[sector::kMemberIndex] = static_cast<std::uint8_t>(port);
  // serial20 and model40 must point at 20 and 40 readable bytes.
  std::memcpy(sector.bytes + sector::kPartnerSerial, serial20, sector::kPartnerSerialSize);
  std::memcpy(sector.bytes + sector::kPartnerModel, model40, sector::kPartnerModelSize);
  sector.bytes[sector::kOver2TB] = static_cast<std::uint8_t>(over2TB);
  std::memcpy(sector.bytes + sector::kVendorTag, sector::kVendorTagText, sector::kVendorTagSize);
  sector.bytes[sector::kValid] = 1;
}

void SetPartnerIdentity(RaidInfoSector& sector, const std::uint8_t* partnerIdentify512) {
  std::memcpy(sector.bytes + sector::kPartnerSerial, partnerIdentify512 + identify::kSerial,
              sector::kPartnerSerialSize);
  std::memcpy(sector.bytes + sector::kPartnerModel, partnerIdentify512 + identify::kModel, sector::kPartnerModelSize);
}

void SetTimeStamp(RaidInfoSector& sector, const char* digits14) {
  // Zeroing all 16 bytes before copying 14 leaves the two trailing zero bytes the format expects.
  std::memset(sector.bytes + sector::kTimeStamp, 0, sector::kTimeStampSize);
  std::memcpy(sector.bytes + sector::kTimeStamp, digits14, 14);
}

void StampAsLoneMember(RaidInfoSector& sector, const char* digits14) {
  SetTimeStamp(sector, digits14);
  std::memset(sector.bytes + sector::kPartnerSerial, 0, sector::kPartnerSerialSize);
  std::memset(sector.bytes + sector::kPartnerModel, 0, sector::kPartnerModelSize);
}

void ClearRebuildMark(RaidInfoSector& sector) {
  // Four bytes from offset 4: the mark byte and the three state bytes after it.
  std::memset(sector.bytes + sector::kRebuildMark, 0, 1 + sector::kRebuildStateSize);
}

void ClearRebuildState(std::uint8_t* raw512) {
  std::memset(raw512 + sector::kRebuildState, 0, sector::kRebuildStateSize);
}

std::array<std::uint8_t, sector::kSize> MinimalJbodSector() {
  std::array<std::uint8_t, sector::kSize> bytes{};
  std::memcpy(bytes.data() + sector::kSignature, sector::kSignatureText, sizeof(sector::kSignatureText));
  bytes[sector::kRaidMode] = kModeJbod;
  bytes[sector::kOver2TB] = 1;
  std::memcpy(bytes.data() + sector::kVendorTag, sector::kVendorTagText, sector::kVendorTagSize);
  return bytes;
}

std::optional<std::uint64_t> ComputeArraySize(int raidMode, int over2TB,
                                              const std::array<MemberExtent, kDisks>& members) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t smallest = kMax;
  for (const MemberExtent& member : members) {
    // Absent members are ignored; with none present smallest stays at the maximum value.
    if (member.present) smallest = std::min(smallest, member.maxLba);
  }
  // Sectors of the smaller member that the volume may use; none when no member is
  // present (smallest + 1 wraps to 0) or the member is within the reserved tail.
  const std::uint64_t memberSectors = smallest + 1;
  std::uint64_t size = smallest;
  switch (raidMode) {
    case kModeRaid0:
      // Twice the usable part of the smaller member; for a smallest last LBA of 999: 1000 sectors,
      // minus 16 is 984, size 1968. The second test stops the doubling from overflowing.
      if (memberSectors <= kReservedPerMember || memberSectors - kReservedPerMember > kMax / 2) return std::nullopt;
      size = 2 * (memberSectors - kReservedPerMember);
      break;
    case kModeRaid1:
      if (memberSectors <= kReservedPerMember) return std::nullopt;
      // The same smaller member once: last LBA 999 gives 984.
      size = memberSectors - kReservedPerMember;
      break;
    case kModeSpan:
    case kModeSpanWritten: {
      // Both ports count, present or not.
      const std::uint64_t first = members[0].maxLba, second = members[1].maxLba;
      constexpr std::uint64_t kReserve = 2 * kReservedPerMember + kSpanExtraReserve;
      // Guarantees that (first + 1) + (second + 1) fits in 64 bits before it is computed.
      if (second > kMax - 2 || first > kMax - 2 - second) return std::nullopt;
      const std::uint64_t total = (first + 1) + (second + 1);
      if (total <= kReserve) return std::nullopt;
      // With both last LBAs at 999999: total 2000000, minus 16 + 16 + 65536 = 65568, size 1934432;
      // two members of 1000 sectors give nullopt.
      size = total - kReserve;
      break;
    }
    default:
      // Every other mode keeps the smallest present member's last LBA as the size.
      break;
  }
  // Only clamped, never rejected: with Over 2TB off a larger volume is reported at the 32-bit
  // limit.
  if (size > kLba32Limit && over2TB == 0) size = kLba32Limit;
  return size;
}

bool RaidInfoSectorAddressable(std::uint64_t maxLba, bool lba48) {
  // A disk whose last LBA is below the offset (a failed IDENTIFY leaves 0) has no such
  // sector; subtracting anyway would wrap to an LBA far away in user data.
  if (maxLba < sector::kOffsetFromMaxLba) return false;
  // The sector's own LBA is maxLba - 14; a last LBA of 14 puts it at LBA 0, and that LBA must fit
  // the addressing the port uses.
  return maxLba - sector::kOffsetFromMaxLba <= (lba48 ? kMaxLba48 : kMaxLba28);
}

}  // namespace duomark
