// One enclosure as the commands reach it: the bridge's identifier and transport, and per
// disk what the sector commands need. The routines of Commands.h with those arguments
// filled in, so that the operations name a disk by its port and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/Commands.h"
#include "protocol/RaidInfoSector.h"

namespace duomark {

// How a disk's sectors are addressed: its last LBA, and whether it takes 48-bit LBAs.
struct DiskAddress {
  std::uint64_t maxLba = 0;
  bool lba48 = false;
};

class EnclosureChannel {
 public:
  EnclosureChannel(std::string devicePath, bool is1394, const std::array<DiskAddress, kDisks>& disks = {})
      : devicePath_(std::move(devicePath)), is1394_(is1394), disks_(disks) {}

  const char* DevicePath() const { return devicePath_.c_str(); }

  // The configuration sector of the disk on `port` (512 bytes).
  bool ReadRaidInfo(int port, std::uint8_t* buffer512) const;
  bool WriteRaidInfo(int port, const std::uint8_t* data512) const;
  // One sector of user data.
  bool WriteSector(int port, std::uint32_t lba, const std::uint8_t* data512) const;
  bool Flush(int port) const;
  // The library's result, unchanged: 0 is a refusal.
  int WarmBoot() const;
  // The bridge's presence register of `port`; nullopt when the read failed.
  std::optional<bool> Presence(int port) const;
  bool Identify(int port, std::uint8_t* buffer512, bool packetDevice = false) const;
  bool QueryProgress(RebuildProgressAnswer& answer) const;
  std::uint32_t Capacity10() const;
  std::uint64_t Capacity16() const;

 private:
  const DiskAddress& Disk(int port) const;

  std::string devicePath_;
  bool is1394_ = false;
  std::array<DiskAddress, kDisks> disks_;
};

}  // namespace duomark
