// Every command the program sends to an enclosure, and the routines that send them
// through the bridge library. Byte layouts live in CommandBytes.h.
#pragma once

#include <cstdint>

namespace duomark {

// Sector commands on one member disk. The configuration sector lies at maxLba - 14;
// a read or write whose LBA would not lie inside the disk fails without sending anything.
bool ReadRaidInfoSector(const char* devicePath, std::uint8_t* buffer, std::uint32_t length,
                        std::uint64_t maxLba, int port, int is1394, int lba48);
bool WriteRaidInfoSector(const char* devicePath, const std::uint8_t* data, std::uint32_t length,
                         std::uint64_t maxLba, int port, int is1394, int lba48);
bool WriteDiskSector(const char* devicePath, std::uint32_t lba, const std::uint8_t* data,
                     std::uint32_t length, int port, int is1394, int lba48);
bool FlushDiskCache(const char* devicePath, int port);
// The configuration sector of a disk with this last LBA lies where the sector commands
// can reach it: at least 15 sectors, and within 28 bits without 48-bit addressing.
bool RaidInfoSectorAddressable(std::uint64_t maxLba, int lba48);

// Capacity of the exported volume in MiB (last LBA x block length >> 20); 0 on failure.
std::uint32_t ReadCapacity10(const char* devicePath);
std::uint64_t ReadCapacity16(const char* devicePath, int is1394);

// Passes the library's result through unchanged.
int WarmBootBridge(const char* devicePath);

bool ReadBridgeRegister(const char* devicePath, std::uint8_t* buffer, std::uint16_t address,
                        std::uint32_t length);
bool IdentifyDisk(const char* devicePath, std::uint8_t* buffer, int port, int packetDevice);

// Rebuild progress: maximum and current LBA (48-bit). False when the query failed.
struct RebuildProgressAnswer {
  std::uint64_t maxLba = 0;
  std::uint64_t currentLba = 0;
};
bool QueryRebuildProgress(const char* devicePath, RebuildProgressAnswer& answer);

// Bridge registers read by the program (length 4, judged on the first byte).
inline constexpr std::uint16_t kRegisterGate = 0x720F;
inline constexpr std::uint16_t kRegisterPort0Present = 0x7095;
inline constexpr std::uint16_t kRegisterPort1Present = 0x709D;

}  // namespace duomark
