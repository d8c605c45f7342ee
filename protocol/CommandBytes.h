// The bytes of every command sent to an enclosure: ATA pass-through CDBs for the
// member disks, READ CAPACITY for the exported volume, the bridge's vendor CDBs and
// the ATA command block. Each command is a small value whose bytes() builds it, so
// every opcode and field offset lives here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace duomark {

using Cdb12 = std::array<std::uint8_t, 12>;
using Cdb16 = std::array<std::uint8_t, 16>;

// Second argument of the pass-through call. "In" also serves the vendor commands
// that carry no data, "Out" also serves FLUSH CACHE.
inline constexpr int kDirectionOut = 0;
inline constexpr int kDirectionIn = 1;

inline constexpr std::uint32_t kSectorSize = 512;

namespace cdb {
inline constexpr std::uint8_t kAtaPassThrough16 = 0x85;
inline constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
inline constexpr std::uint8_t kReadCapacity10 = 0x25;
inline constexpr std::uint8_t kServiceActionIn16 = 0x9E;
inline constexpr std::uint8_t kReadCapacity16Action = 0x10;
inline constexpr std::uint8_t kReadCapacity16AllocLength = 12;
inline constexpr std::uint8_t kVendor = 0xFF;

// Vendor CDB FF 05 xx: 0x40 warm boot, 0x41 the tail of a 16-byte CDB (1394).
inline constexpr std::uint8_t kVendorBridgeControl = 0x05;
inline constexpr std::uint8_t kVendorWarmBoot = 0x40;
inline constexpr std::uint8_t kVendorCdbTail = 0x41;
// Vendor CDB FF 04 3A 0C: rebuild progress.
inline constexpr std::uint8_t kVendorQuery = 0x04;
inline constexpr std::uint8_t kVendorRebuildProgress = 0x3A;
inline constexpr std::uint8_t kVendorRebuildProgressLength = 0x0C;

// Byte 1 (PROTOCOL, EXTEND) and byte 2 (T_DIR, BYT_BLOK, T_LENGTH) of the pass-through forms.
inline constexpr std::uint8_t kPt16ProtocolPioIn = 0x09;   // PROTOCOL 4, EXTEND 1
inline constexpr std::uint8_t kPt16ProtocolPioOut = 0x0B;  // PROTOCOL 5, EXTEND 1
inline constexpr std::uint8_t kPt12ProtocolPioIn = 0x08;   // PROTOCOL 4
inline constexpr std::uint8_t kPt12ProtocolPioOut = 0x0A;  // PROTOCOL 5
inline constexpr std::uint8_t kPt12ProtocolNonData = 0x06; // PROTOCOL 3
inline constexpr std::uint8_t kTransferIn = 0x0B;          // T_DIR 1, T_LENGTH 3 (sector count)
inline constexpr std::uint8_t kTransferOut = 0x03;         // T_DIR 0, T_LENGTH 3

// Positions inside ATA PASS-THROUGH(16): the LBA bytes interleave high and low halves.
namespace pt16 {
inline constexpr std::size_t kProtocol = 1, kTransfer = 2, kCount = 6;
inline constexpr std::size_t kLba31_24 = 7, kLba7_0 = 8, kLba39_32 = 9, kLba15_8 = 10,
                             kLba47_40 = 11, kLba23_16 = 12, kDevice = 13, kCommand = 14;
}  // namespace pt16
// Positions inside ATA PASS-THROUGH(12); the device byte also carries LBA bits 27-24.
namespace pt12 {
inline constexpr std::size_t kProtocol = 1, kTransfer = 2, kCount = 4;
inline constexpr std::size_t kLba7_0 = 5, kLba15_8 = 6, kLba23_16 = 7, kDevice = 8, kCommand = 9;
}  // namespace pt12
// Where the 1394 tail CDB carries bytes 12-15 of the 16-byte CDB.
inline constexpr std::size_t kTailFirst = 6;
inline constexpr std::size_t kTailSourceFirst = 12;
inline constexpr std::size_t kTailLength = 4;
}  // namespace cdb

namespace ata {
inline constexpr std::uint8_t kReadSectors = 0x20;
inline constexpr std::uint8_t kReadSectorsExt = 0x24;
inline constexpr std::uint8_t kWriteSectors = 0x30;
inline constexpr std::uint8_t kWriteSectorsExt = 0x34;
inline constexpr std::uint8_t kFlushCache = 0xE7;
inline constexpr std::uint8_t kIdentifyDevice = 0xEC;
inline constexpr std::uint8_t kIdentifyPacketDevice = 0xA1;
inline constexpr std::uint8_t kBridgeRegisterRead = 0xFD;
}  // namespace ata

// Highest LBA each pass-through form can carry. The 12-byte form keeps LBA bits
// 27-24 in the device byte, so anything above 28 bits would address another sector.
inline constexpr std::uint64_t kMaxLba28 = (std::uint64_t{1} << 28) - 1;
inline constexpr std::uint64_t kMaxLba48 = (std::uint64_t{1} << 48) - 1;

// The ATA device byte that selects a member port in a pass-through CDB.
constexpr std::uint8_t PortSelect(int port) {
  return port == 0 ? 0x40 : port == 1 ? 0x50 : 0xC0;
}
// The same choice in an ATA command block.
constexpr std::uint8_t AtacbDeviceByte(int port) {
  return port == 0 ? 0x00 : port == 1 ? 0x10 : 0x80;
}

namespace detail {
constexpr std::uint8_t Byte(std::uint64_t value, int shift) {
  return static_cast<std::uint8_t>((value >> shift) & 0xFF);
}
}  // namespace detail

// One-sector READ/WRITE SECTORS EXT on one member disk (disks with 48-bit addressing).
struct AtaPassThrough16 {
  std::uint64_t lba = 0;
  int port = 0;
  bool write = false;

  constexpr Cdb16 bytes() const {
    using namespace cdb::pt16;
    Cdb16 b{};
    b[0] = cdb::kAtaPassThrough16;
    b[kProtocol] = write ? cdb::kPt16ProtocolPioOut : cdb::kPt16ProtocolPioIn;
    b[kTransfer] = write ? cdb::kTransferOut : cdb::kTransferIn;
    b[kCount] = 1;
    b[kLba31_24] = detail::Byte(lba, 24);
    b[kLba7_0] = detail::Byte(lba, 0);
    b[kLba39_32] = detail::Byte(lba, 32);
    b[kLba15_8] = detail::Byte(lba, 8);
    b[kLba47_40] = detail::Byte(lba, 40);
    b[kLba23_16] = detail::Byte(lba, 16);
    b[kDevice] = PortSelect(port);
    b[kCommand] = write ? ata::kWriteSectorsExt : ata::kReadSectorsExt;
    return b;
  }
};

// One-sector READ/WRITE SECTORS on one member disk (28-bit addressing).
struct AtaPassThrough12 {
  std::uint32_t lba = 0;
  int port = 0;
  bool write = false;

  constexpr Cdb12 bytes() const {
    using namespace cdb::pt12;
    Cdb12 b{};
    b[0] = cdb::kAtaPassThrough12;
    b[kProtocol] = write ? cdb::kPt12ProtocolPioOut : cdb::kPt12ProtocolPioIn;
    b[kTransfer] = write ? cdb::kTransferOut : cdb::kTransferIn;
    b[kCount] = 1;
    b[kLba7_0] = detail::Byte(lba, 0);
    b[kLba15_8] = detail::Byte(lba, 8);
    b[kLba23_16] = detail::Byte(lba, 16);
    b[kDevice] = static_cast<std::uint8_t>(PortSelect(port) | detail::Byte(lba, 24));
    b[kCommand] = write ? ata::kWriteSectors : ata::kReadSectors;
    return b;
  }
};

// FLUSH CACHE on one member disk; always the 12-byte form.
struct FlushCacheCommand {
  int port = 0;

  constexpr Cdb12 bytes() const {
    Cdb12 b{};
    b[0] = cdb::kAtaPassThrough12;
    b[cdb::pt12::kProtocol] = cdb::kPt12ProtocolNonData;
    b[cdb::pt12::kDevice] = PortSelect(port);
    b[cdb::pt12::kCommand] = ata::kFlushCache;
    return b;
  }
};

// First step of a 16-byte CDB on a 1394 bridge: the vendor CDB that hands over the
// CDB's bytes 12-15; the second step sends bytes 0-11 (MainPart()).
struct CdbTailCommand {
  Cdb16 full{};

  constexpr Cdb12 bytes() const {
    Cdb12 b{};
    b[0] = cdb::kVendor;
    b[1] = cdb::kVendorBridgeControl;
    b[2] = cdb::kVendorCdbTail;
    for (std::size_t i = 0; i < cdb::kTailLength; ++i) {
      b[cdb::kTailFirst + i] = full[cdb::kTailSourceFirst + i];
    }
    return b;
  }
  constexpr Cdb12 MainPart() const {
    Cdb12 b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = full[i];
    return b;
  }
};

struct ReadCapacity10Command {
  static constexpr std::uint32_t kAnswerLength = 8;
  constexpr Cdb12 bytes() const {
    Cdb12 b{};
    b[0] = cdb::kReadCapacity10;
    return b;
  }
};

struct ReadCapacity16Command {
  static constexpr std::uint32_t kAnswerLength = 12;
  static constexpr std::size_t kAllocLengthLow = 13;
  constexpr Cdb16 bytes() const {
    Cdb16 b{};
    b[0] = cdb::kServiceActionIn16;
    b[1] = cdb::kReadCapacity16Action;
    b[kAllocLengthLow] = cdb::kReadCapacity16AllocLength;
    return b;
  }
};

// Makes the bridge restart and take up the configuration sectors afresh.
struct WarmBootCommand {
  constexpr Cdb12 bytes() const {
    Cdb12 b{};
    b[0] = cdb::kVendor;
    b[1] = cdb::kVendorBridgeControl;
    b[2] = cdb::kVendorWarmBoot;
    return b;
  }
};

// Asks the bridge how far its own mirror rebuild has come. The answer holds two
// 48-bit little-endian LBAs: the rebuild's last LBA, then its current one.
struct RebuildProgressQuery {
  static constexpr std::uint32_t kAnswerLength = 12;
  static constexpr std::size_t kMaxLbaOffset = 0;
  static constexpr std::size_t kCurrentLbaOffset = 6;
  static constexpr std::size_t kLbaBytes = 6;

  constexpr Cdb12 bytes() const {
    Cdb12 b{};
    b[0] = cdb::kVendor;
    b[1] = cdb::kVendorQuery;
    b[2] = cdb::kVendorRebuildProgress;
    b[3] = cdb::kVendorRebuildProgressLength;
    return b;
  }
  static constexpr std::uint64_t Lba48At(const std::uint8_t* answer, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t i = kLbaBytes; i-- > 0;) value = (value << 8) | answer[offset + i];
    return value;
  }
};

// The 24-byte ATA command block of the library's ATACB call. Only the fields below
// are set; the library writes a status byte back into it.
struct AtacbBlock {
  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kMarker = 0;          // u32 LE, always 1
  static constexpr std::size_t kDataLength = 4;      // u32 LE
  static constexpr std::size_t kStatus = 8;          // written back by the library
  static constexpr std::size_t kAddressHigh = 10;    // u16 LE: register address bits 15-8
  static constexpr std::size_t kAddressLow = 12;     // u16 LE: register address bits 7-0
  static constexpr std::size_t kDevice = 18;
  static constexpr std::size_t kCommand = 19;
  static constexpr std::uint8_t kStatusFailed = 0x04;

  std::uint8_t command = 0;
  std::uint32_t dataLength = 0;
  std::uint16_t address = 0;  // register reads only
  std::uint8_t device = 0;    // IDENTIFY only

  static constexpr AtacbBlock RegisterRead(std::uint16_t address, std::uint32_t length) {
    return AtacbBlock{ata::kBridgeRegisterRead, length, address, 0};
  }
  static constexpr AtacbBlock Identify(int port, bool packetDevice) {
    return AtacbBlock{packetDevice ? ata::kIdentifyPacketDevice : ata::kIdentifyDevice,
                      kSectorSize, 0, AtacbDeviceByte(port)};
  }

  constexpr std::array<std::uint8_t, kSize> bytes() const {
    std::array<std::uint8_t, kSize> b{};
    b[kMarker] = 1;
    for (int i = 0; i < 4; ++i) b[kDataLength + i] = detail::Byte(dataLength, 8 * i);
    b[kAddressHigh] = detail::Byte(address, 8);
    b[kAddressLow] = detail::Byte(address, 0);
    b[kDevice] = device;
    b[kCommand] = command;
    return b;
  }
  static constexpr bool StatusFailed(const std::array<std::uint8_t, kSize>& block) {
    return (block[kStatus] & kStatusFailed) != 0;
  }
};

}  // namespace duomark
