// The firmware's reading of the configuration sector that the host keeps near
// the end of each member disk, and the volume it exports from a pair of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace duomark::emu {

// The firmware's own reading of the sector's layout. It is written out here apart from
// the host's, so that a wrong offset on either side shows as a disagreement between them.
namespace sector {
inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kSignature = 0;        // "KV"
inline constexpr std::size_t kRaidMode = 2;
inline constexpr std::size_t kMemberIndex = 3;
inline constexpr std::size_t kRebuildMark = 4;      // bit 7: this member is the rebuild source
inline constexpr std::size_t kRebuildState = 5;     // 3 bytes, the firmware's own
inline constexpr std::size_t kRebuildStateSize = 3;
inline constexpr std::size_t kArraySize = 8;        // u64 little-endian
inline constexpr std::size_t kPartnerSerial = 16;
inline constexpr std::size_t kPartnerSerialSize = 20;
inline constexpr std::size_t kPartnerModel = 36;
inline constexpr std::size_t kPartnerModelSize = 40;
inline constexpr std::size_t kTimeStamp = 480;
inline constexpr std::size_t kTimeStampSize = 16;
inline constexpr std::size_t kOver2TB = 496;
inline constexpr std::size_t kVendorTag = 504;
inline constexpr std::size_t kVendorTagSize = 8;
inline constexpr std::uint8_t kRebuildMarkBit = 0x80;
inline constexpr char kSignatureText[2] = {'K', 'V'};
inline constexpr char kVendorTagText[8] = {'K', 'e', 'l', 'v', 'a', 'n', 'e', ' '};
// The sector is the 15th from a disk's end.
inline constexpr std::uint64_t kOffsetFromMaxLba = 14;
}  // namespace sector

// Mode bytes as the firmware takes them up.
inline constexpr int kModeNotConfigured = 0;
inline constexpr int kModeRaid0 = 1;
inline constexpr int kModeRaid1 = 2;
inline constexpr int kModeSpan = 3;
inline constexpr int kModeSpanWritten = 4;
inline constexpr int kModeJbod = 5;

using SectorBytes = std::array<std::uint8_t, sector::kSize>;

struct ConfigSectorView {
  SectorBytes bytes{};

  bool HasSignature() const;
  std::uint8_t Mode() const { return bytes[sector::kRaidMode]; }
  bool RebuildSource() const { return (bytes[sector::kRebuildMark] & sector::kRebuildMarkBit) != 0; }
  std::uint64_t ArraySize() const;
  void SetArraySize(std::uint64_t sectors);
  std::string PartnerSerial() const;  // as text, blanks trimmed
  std::string PartnerModel() const;
  std::string TimeStamp() const;
};

// The identity a member keeps of its partner, compared as the raw ATA strings.
struct MemberIdentity {
  std::string model;
  std::string serial;
};

// A sector as the host's configuration writer builds it.
SectorBytes BuildConfigSector(int mode, int port, bool over2TB, std::uint64_t arraySize,
                              const std::optional<MemberIdentity>& partner, const std::string& stamp14);

// What one present member contributes when the firmware derives the volume.
struct MemberConfig {
  bool present = false;
  std::uint64_t userSectors = 0;
  MemberIdentity identity;
  std::optional<ConfigSectorView> sector;  // empty when unreadable or without signature
};

// The exported volume in sectors, or empty when the firmware exports none:
//  - no disk: none;
//  - no member carries RAID 0, RAID 1 or SPAN: the first present disk whole
//    (JBOD and unconfigured disks are passed through one at a time);
//  - both members agree (mode, array size, each naming the other): the array size;
//  - otherwise a RAID 1 member runs the mirror degraded: its array size;
//  - otherwise (a RAID 0 or SPAN member missing or mismatched): none.
std::optional<std::uint64_t> DeriveVolume(const std::array<MemberConfig, 2>& members);

std::string ModeName(int mode);
// "4B 56 02": uppercase hex bytes separated by single blanks.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);
// Host-chosen bytes made fit for a text: anything but printable ASCII becomes '?'.
std::string PrintableAscii(std::string text);
nlohmann::json DescribeSector(const ConfigSectorView& sector);

}  // namespace duomark::emu
