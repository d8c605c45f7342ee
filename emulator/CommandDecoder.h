// Reads the command blocks a host sends through the library: SCSI CDBs (SAT ATA
// PASS-THROUGH 12 and 16, READ CAPACITY 10 and 16, the vendor commands) and the
// 24-byte ATA command blocks. Anything that is not exactly one of these forms,
// or whose data length or direction does not fit it, is malformed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace duomark::emu {

enum class CommandType {
  SectorRead,
  SectorWrite,
  Flush,
  ReadCapacity10,
  ReadCapacity16,
  WarmBoot,
  Tail,           // first step of a 16-byte CDB sent over 1394 as two 12-byte CDBs
  Progress,
  Identify,
  IdentifyPacket,
  RegisterRead,
};

struct DecodedCommand {
  CommandType type = CommandType::SectorRead;
  int port = -1;  // member addressed by an ATA command; -1 names no disk
  std::uint64_t lba = 0;
  std::uint32_t count = 0;
  bool ext = false;  // a 48-bit (EXT) ATA command
  std::uint16_t registerAddress = 0;
  std::uint32_t allocation = 0;  // bytes the host accepts back
  std::array<std::uint8_t, 4> tail{};
};

inline constexpr int kDirectionIn = 1;   // data from the device
inline constexpr int kDirectionOut = 0;  // data to the device

std::optional<DecodedCommand> DecodeCdb(const std::uint8_t* cdb, int cdbLength, int direction,
                                        const std::uint8_t* data, std::uint32_t length);
std::optional<DecodedCommand> DecodeAtacb(const std::uint8_t* block, const std::uint8_t* data,
                                          std::uint32_t length);

// The 16-byte CDB that a pending tail and a 12-byte head make together.
std::array<std::uint8_t, 16> JoinTail(const std::array<std::uint8_t, 4>& tail, const std::uint8_t* head12);
// Whether a 12-byte CDB is the head of a 16-byte one (it would need a tail over 1394).
bool IsSixteenByteHead(const std::uint8_t* cdb);

inline constexpr std::uint8_t kAtacbFailed = 0x04;  // status bit the host checks in byte 8
inline constexpr std::size_t kAtacbStatus = 8;
inline constexpr std::size_t kAtacbSize = 24;

}  // namespace duomark::emu
