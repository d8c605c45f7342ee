// The 512-byte configuration sector the bridge firmware keeps near the end of
// every member disk. Every field offset of the format is named here, and only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace duomark {

struct DeviceRecord;

namespace sector {
inline constexpr std::size_t kSize = 512;           // on the disk
inline constexpr std::size_t kSignature = 0;        // 2 bytes "KV"
inline constexpr std::size_t kRaidMode = 2;         // 1 byte, mode code
inline constexpr std::size_t kMemberIndex = 3;      // 1 byte, port the sector was built for
inline constexpr std::size_t kRebuildMark = 4;      // 1 byte, bit 7 = rebuild source
inline constexpr std::size_t kRebuildState = 5;     // 3 bytes, firmware's own
inline constexpr std::size_t kRebuildStateSize = 3;
inline constexpr std::size_t kArraySize = 8;        // u64 LE, sectors of the exported volume
inline constexpr std::size_t kPartnerSerial = 16;   // 20 bytes, raw ATA order
inline constexpr std::size_t kPartnerSerialSize = 20;
inline constexpr std::size_t kPartnerModel = 36;    // 40 bytes, raw ATA order
inline constexpr std::size_t kPartnerModelSize = 40;
inline constexpr std::size_t kTimeStamp = 480;      // 14 digits + 2 zero bytes
inline constexpr std::size_t kTimeStampSize = 16;
inline constexpr std::size_t kOver2TB = 496;        // 1 byte
inline constexpr std::size_t kVendorTag = 504;      // 8 bytes "Kelvane "
inline constexpr std::size_t kVendorTagSize = 8;
inline constexpr std::size_t kValid = 512;          // in memory only

inline constexpr std::uint8_t kRebuildMarkBit = 0x80;
inline constexpr char kSignatureText[2] = {'K', 'V'};
inline constexpr char kVendorTagText[8] = {'K', 'e', 'l', 'v', 'a', 'n', 'e', ' '};
// Distance of the sector from the disk's last LBA.
inline constexpr std::uint64_t kOffsetFromMaxLba = 14;
// The last sectors of every member stay outside the volume; the sector is among them.
inline constexpr std::uint64_t kReservedPerMember = 16;
}  // namespace sector

// Mode codes shared by DeviceRecord::Mode and the sector's RaidMode byte.
enum RaidModeCode : std::int32_t {
  kModeNotConfigured = 0,
  kModeRaid0 = 1,
  kModeRaid1 = 2,
  kModeSpan = 3,
  kModeSpanWritten = 4,
  kModeJbod = 5,
};

// The sector in memory: 512 bytes as on the disk plus the Valid byte.
struct RaidInfoSector {
  std::uint8_t bytes[sector::kSize + 1] = {};

  std::uint8_t Valid() const { return bytes[sector::kValid]; }
  std::uint8_t RaidMode() const { return bytes[sector::kRaidMode]; }
  std::uint8_t RebuildMark() const { return bytes[sector::kRebuildMark]; }
  bool IsRebuildSource() const { return (bytes[sector::kRebuildMark] & sector::kRebuildMarkBit) != 0; }
  std::uint8_t Over2TB() const { return bytes[sector::kOver2TB]; }
  std::uint64_t ArraySize() const;
  void SetArraySize(std::uint64_t sectors);
  const std::uint8_t* TimeStamp() const { return bytes + sector::kTimeStamp; }
  const std::uint8_t* PartnerSerial() const { return bytes + sector::kPartnerSerial; }
  const std::uint8_t* PartnerModel() const { return bytes + sector::kPartnerModel; }
};
static_assert(sizeof(RaidInfoSector) == 513);

// Copies a freshly read sector when it starts with "KV" (Valid = 1); otherwise only
// clears Valid and leaves the other bytes as they were.
void AcceptRaidInfoSector(const std::uint8_t* raw, RaidInfoSector& sector);

// Fills a fresh sector for one port with the disk's own identity (see WriteRaidConfiguration).
void BuildRaidInfoSector(RaidInfoSector& sector, int raidMode, int port, int over2TB,
                         const DeviceRecord& record);

// The volume size in sectors that a configuration of `raidMode` exports, with the
// 2^32 clamp when over2TB is 0. Nullopt when the members are too small to hold such a
// volume: the size would be zero or below, and subtracting anyway would wrap.
std::optional<std::uint64_t> ComputeArraySize(const DeviceRecord& record, int raidMode, int over2TB);

// Every present member's configuration sector can be reached by the sector commands. A
// disk whose IDENTIFY failed has a last LBA of 0 and cannot.
bool MembersAddressable(const DeviceRecord& record);

// Writes a whole configuration to every present member, port 0, 1, 2 in order,
// each write followed by a flush; stops at the first failed write. Fails with nothing
// sent and the in-memory sectors untouched when a present member cannot be addressed
// or the array would have no size.
bool WriteRaidConfiguration(DeviceRecord& record, int raidMode, int over2TB, int markSource,
                            int sourcePort);

}  // namespace duomark
