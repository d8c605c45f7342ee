// The firmware's reading of the configuration sector that the host keeps near
// the end of each member disk, and the volume it exports from a pair of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "bridge/RaidInfoSector.h"

namespace duomark::emu {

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
