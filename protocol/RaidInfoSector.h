// The 512-byte configuration sector the bridge firmware keeps near the end of
// every member disk. Every field offset of the format is named here, and only here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace duomark {

// An enclosure has two disk slots: port 0 is "Disk 1", port 1 "Disk 2".
inline constexpr int kDisks = 2;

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

// The sector starts with the signature "KV"; nothing else is looked at.
bool HasSignature(const std::uint8_t* raw512);

// Copies a freshly read sector when it starts with "KV" (Valid = 1); otherwise only
// clears Valid and leaves the other bytes as they were.
void AcceptRaidInfoSector(const std::uint8_t* raw, RaidInfoSector& sector);

// Fills a fresh sector for one port: signature, mode, port, the disk's OWN identity (raw
// IDENTIFY words 10-19 and 27-46; the configuration writer then puts the partner's
// there), the Over 2TB byte and the vendor tag; Valid = 1.
void BuildRaidInfoSector(RaidInfoSector& sector, int raidMode, int port, int over2TB,
                         const std::uint8_t* serial20, const std::uint8_t* model40);
// PartnerSerial and PartnerModel from the other member's IDENTIFY data (zeros for none).
void SetPartnerIdentity(RaidInfoSector& sector, const std::uint8_t* partnerIdentify512);
// TimeStamp = the 14 digits and two zero bytes.
void SetTimeStamp(RaidInfoSector& sector, const char* digits14);
// A mirror member left on its own: a fresh stamp and no partner identity, so a
// returning partner reads as older and as a stranger.
void StampAsLoneMember(RaidInfoSector& sector, const char* digits14);
// Bytes 4-7: the rebuild mark and the firmware's rebuild state.
void ClearRebuildMark(RaidInfoSector& sector);
// Bytes 5-7 of a raw sector: the firmware's rebuild state, the mark left as it is.
void ClearRebuildState(std::uint8_t* raw512);

// The JBOD sector written when Over 2TB is set: signature, mode 5, Over2TB 1, vendor tag.
std::array<std::uint8_t, sector::kSize> MinimalJbodSector();

// A member as the array-size rule sees it.
struct MemberExtent {
  bool present = false;
  std::uint64_t maxLba = 0;  // the disk's last LBA
};
// The volume size in sectors that a configuration of `raidMode` exports over these
// members, with the 2^32 clamp when over2TB is 0. Nullopt when the members are too small
// to hold such a volume: the size would be zero or below, and subtracting anyway would wrap.
std::optional<std::uint64_t> ComputeArraySize(int raidMode, int over2TB,
                                              const std::array<MemberExtent, kDisks>& members);

// The configuration sector of a disk with this last LBA lies where the sector commands
// can reach it: at least 15 sectors, and within 28 bits without 48-bit addressing.
bool RaidInfoSectorAddressable(std::uint64_t maxLba, bool lba48);

}  // namespace duomark
