/*
 * Binds one enclosure's commands: each method fills in the stored device path, the transport flag
 * and, for sector commands, the port's DiskAddress, then forwards to the matching Commands.h
 * routine and returns its result unchanged. Ports reach disks_ only through Disk(), which maps any
 * out-of-range port to an empty address.
 */
#include "bridge/EnclosureChannel.h"

namespace duomark {

namespace {

constexpr int kRegisterLength = 4;
// A port outside the enclosure has no sectors: its last LBA of 0 fails every sector
// command before anything is sent.
constexpr DiskAddress kNoDisk{};

}  // namespace

// A port such as 2 or -1 yields kNoDisk, so ReadRaidInfo and WriteRaidInfo see maxLba 0, which is
// below the offset of 14, and they return false with nothing sent.
const DiskAddress& EnclosureChannel::Disk(int port) const {
  return port >= 0 && port < kDisks ? disks_[static_cast<std::size_t>(port)] : kNoDisk;
}

bool EnclosureChannel::ReadRaidInfo(int port, std::uint8_t* buffer512) const {
  const DiskAddress& disk = Disk(port);
  return ReadRaidInfoSector(DevicePath(), buffer512, sector::kSize, disk.maxLba, port, is1394_, disk.lba48);
}

bool EnclosureChannel::WriteRaidInfo(int port, const std::uint8_t* data512) const {
  const DiskAddress& disk = Disk(port);
  return WriteRaidInfoSector(DevicePath(), data512, sector::kSize, disk.maxLba, port, is1394_, disk.lba48);
}

bool EnclosureChannel::WriteSector(int port, std::uint32_t lba, const std::uint8_t* data512) const {
  return WriteDiskSector(DevicePath(), lba, data512, sector::kSize, port, is1394_, Disk(port).lba48);
}

bool EnclosureChannel::Flush(int port) const { return FlushDiskCache(DevicePath(), port); }

int EnclosureChannel::WarmBoot() const { return WarmBootBridge(DevicePath()); }

// Port 0 reads its own register; every other port, not only 1, reads port 1's. Only the first of
// the four bytes decides presence.
std::optional<bool> EnclosureChannel::Presence(int port) const {
  const std::uint16_t address = port == 0 ? kRegisterPort0Present : kRegisterPort1Present;
  std::uint8_t value[kRegisterLength] = {};
  if (!ReadBridgeRegister(DevicePath(), value, address, kRegisterLength)) return std::nullopt;
  return value[0] != 0;
}

bool EnclosureChannel::Identify(int port, std::uint8_t* buffer512, bool packetDevice) const {
  return IdentifyDisk(DevicePath(), buffer512, port, packetDevice ? 1 : 0);
}

bool EnclosureChannel::QueryProgress(RebuildProgressAnswer& answer) const {
  return QueryRebuildProgress(DevicePath(), answer);
}

std::uint32_t EnclosureChannel::Capacity10() const { return ReadCapacity10(DevicePath()); }

// Only the 16-byte form needs the transport, because over 1394 it goes in two 12-byte steps;
// Capacity10's 12-byte CDB always goes in one.
std::uint64_t EnclosureChannel::Capacity16() const { return ReadCapacity16(DevicePath(), is1394_); }

}  // namespace duomark
