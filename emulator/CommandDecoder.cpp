/*
 * Turns raw commands into DecodedCommand values. DecodeCdb handles SCSI CDBs: ATA pass-through in
 * 12 and 16 bytes, READ CAPACITY 10 and 16, and three 12-byte vendor commands. DecodeAtacb handles
 * the bridge's ATACB block. Decoding is strict: a set reserved field, an unsupported command, a
 * wrong direction, or a transfer length that disagrees with the command gives nullopt, and Execute
 * answers that with 0. JoinTail and IsSixteenByteHead let a 16-byte CDB arrive as a 4-byte tail
 * followed by a 12-byte head.
 */
#include "emulator/CommandDecoder.h"

#include <algorithm>
#include <cstring>

namespace duomark::emu {

namespace {

// SCSI operation codes and ATA commands the bridge understands.
constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kReadCapacity10 = 0x25;
constexpr std::uint8_t kServiceActionIn16 = 0x9E;
constexpr std::uint8_t kReadCapacity16Action = 0x10;
constexpr std::uint8_t kVendor = 0xFF;

constexpr std::uint8_t kReadSectors = 0x20;
constexpr std::uint8_t kReadSectorsExt = 0x24;
constexpr std::uint8_t kWriteSectors = 0x30;
constexpr std::uint8_t kWriteSectorsExt = 0x34;
constexpr std::uint8_t kFlushCache = 0xE7;
constexpr std::uint8_t kFlushCacheExt = 0xEA;
constexpr std::uint8_t kIdentifyDevice = 0xEC;
// This shares its value with kAtaPassThrough12, but one is a SCSI operation code and the other an
// ATA command byte inside an ATACB.
constexpr std::uint8_t kIdentifyPacketDevice = 0xA1;
constexpr std::uint8_t kRegisterRead = 0xFD;

constexpr int kProtocolNonData = 3;
constexpr int kProtocolPioIn = 4;
constexpr int kProtocolPioOut = 5;

// Equals the largest EXT transfer, 65536 sectors of 512 bytes, so every count the commands allow
// fits.
constexpr std::uint32_t kMaxTransfer = 32u << 20;
constexpr std::uint32_t kMaxRegisterRead = 64;
constexpr std::uint32_t kIdentifyLength = 512;
constexpr std::uint32_t kProgressLength = 12;
constexpr std::uint32_t kCapacity10Length = 8;

bool AllZero(const std::uint8_t* p, std::size_t from, std::size_t to) {
  return std::all_of(p + from, p + to, [](std::uint8_t b) { return b == 0; });
}

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// The member a device byte selects: the DEV bit with the LBA bit set.
int PortOfDevice(std::uint8_t device) {
  // For example, device 0xE3 has high nibble 0xE and selects port 0. Its low nibble 3 supplies LBA
  // bits 24-27 in 28-bit commands.
  switch (device >> 4) {
    case 0x4: case 0xE: return 0;
    case 0x5: case 0xF: return 1;
    default: return -1;
  }
}

std::optional<DecodedCommand> DecodeAtaPassThrough(const std::uint8_t* c, bool sixteen, int direction,
                                                   std::uint32_t length) {
  const std::uint8_t b1 = c[1];
  const std::uint8_t b2 = c[2];
  if ((b1 >> 5) != 0) return std::nullopt;  // MULTIPLE_COUNT
  const int protocol = (b1 >> 1) & 0x0F;
  const bool extend = (b1 & 1) != 0;
  // EXTEND exists only in the 16-byte form.
  if (!sixteen && extend) return std::nullopt;
  if ((b2 >> 6) != 0 || (b2 & 0x10) != 0) return std::nullopt;  // OFF_LINE, T_TYPE
  const bool toHost = (b2 & 0x08) != 0;
  // Only whether this field is zero is checked: zero means no data phase.
  const int transferLength = b2 & 0x03;

  const std::uint8_t device = sixteen ? c[13] : c[8];
  const std::uint8_t command = sixteen ? c[14] : c[9];
  const bool features = sixteen ? (c[3] | c[4]) != 0 : c[3] != 0;
  const bool control = sixteen ? c[15] != 0 : (c[10] | c[11]) != 0;
  // Non-zero features or control bytes are not supported.
  if (features || control) return std::nullopt;

  DecodedCommand d;
  d.port = PortOfDevice(device);
  std::uint32_t count = 0;
  if (sixteen && extend) {
    count = std::uint32_t{c[5]} << 8 | c[6];
    // For example, LBA 0x010203040506 comes from c[11]=01, c[9]=02, c[7]=03, c[12]=04, c[10]=05,
    // c[8]=06.
    d.lba = std::uint64_t{c[11]} << 40 | std::uint64_t{c[9]} << 32 | std::uint64_t{c[7]} << 24 |
            std::uint64_t{c[12]} << 16 | std::uint64_t{c[10]} << 8 | c[8];
    // In EXT form all LBA bits come from the registers, so the device byte's low nibble must be
    // zero.
    if ((device & 0x0F) != 0) return std::nullopt;
  } else if (sixteen) {
    if ((c[5] | c[7] | c[9] | c[11]) != 0) return std::nullopt;  // the high halves belong to EXT commands
    count = c[6];
    // The top four LBA bits come from the device byte. For example, device 0xE3 with c[12]=0x45,
    // c[10]=0x67, c[8]=0x89 gives 0x3456789.
    d.lba = std::uint64_t{device & 0x0Fu} << 24 | std::uint64_t{c[12]} << 16 | std::uint64_t{c[10]} << 8 | c[8];
  } else {
    count = c[4];
    d.lba = std::uint64_t{device & 0x0Fu} << 24 | std::uint64_t{c[7]} << 16 | std::uint64_t{c[6]} << 8 | c[5];
  }

  switch (protocol) {
    case kProtocolNonData:
      if (command != kFlushCache && command != kFlushCacheExt) return std::nullopt;
      // In 16-byte form EXTEND must match the flush command. A 12-byte CDB, where EXTEND is always
      // clear, may still carry FLUSH CACHE EXT.
      if ((command == kFlushCacheExt) != extend && sixteen) return std::nullopt;
      // A flush moves no data: zero counts and LBA, direction out, and no buffer.
      if (transferLength != 0 || count != 0 || d.lba != 0 || length != 0 || direction != kDirectionOut) {
        return std::nullopt;
      }
      d.type = CommandType::Flush;
      d.ext = command == kFlushCacheExt;
      return d;
    case kProtocolPioIn:
    case kProtocolPioOut: {
      const bool read = protocol == kProtocolPioIn;
      const std::uint8_t want28 = read ? kReadSectors : kWriteSectors;
      const std::uint8_t want48 = read ? kReadSectorsExt : kWriteSectorsExt;
      // An EXT command needs EXTEND set, and a 28-bit command needs it clear.
      if (command == want48) {
        if (!extend) return std::nullopt;
        d.ext = true;
      } else if (command != want28 || extend) {
        return std::nullopt;
      }
      if (transferLength == 0 || toHost != read) return std::nullopt;
      if (direction != (read ? kDirectionIn : kDirectionOut)) return std::nullopt;
      // A count of 0 means 256 sectors, or 65536 with EXT.
      if (count == 0) count = d.ext ? 65536 : 256;
      // The buffer must match the sectors exactly: a count of 8 needs a length of 4096.
      if (std::uint64_t{count} * 512 != length || length > kMaxTransfer) return std::nullopt;
      const std::uint64_t addressable = d.ext ? std::uint64_t{1} << 48 : std::uint64_t{1} << 28;
      // The range must end within the addressable space. A 28-bit LBA of 0x0FFFFFFF with count 1
      // ends at 2^28 and passes, while count 2 fails.
      if (d.lba + count > addressable) return std::nullopt;
      d.type = read ? CommandType::SectorRead : CommandType::SectorWrite;
      d.count = count;
      return d;
    }
    default:
      return std::nullopt;
  }
}

std::optional<DecodedCommand> DecodeVendor(const std::uint8_t* c, int direction, std::uint32_t length) {
  // All three vendor commands require direction in, even the two that move no data.
  if (direction != kDirectionIn) return std::nullopt;
  DecodedCommand d;
  if (c[1] == 0x05 && c[2] == 0x40 && AllZero(c, 3, 12) && length == 0) {
    d.type = CommandType::WarmBoot;
    return d;
  }
  if (c[1] == 0x05 && c[2] == 0x41 && AllZero(c, 3, 6) && AllZero(c, 10, 12) && length == 0) {
    d.type = CommandType::Tail;
    // Bytes 6-9 are the tail, later placed as bytes 12-15 of the 16-byte CDB.
    std::copy(c + 6, c + 10, d.tail.begin());
    return d;
  }
  // The buffer may be longer than 12 bytes, but only 12 are answered.
  if (c[1] == 0x04 && c[2] == 0x3A && c[3] == 0x0C && AllZero(c, 4, 12) && length >= kProgressLength) {
    d.type = CommandType::Progress;
    d.allocation = kProgressLength;
    return d;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DecodedCommand> DecodeCdb(const std::uint8_t* cdb, int cdbLength, int direction,
                                        const std::uint8_t* data, std::uint32_t length) {
  // A non-empty transfer with no buffer is refused here, so Execute always has a buffer to write
  // into.
  if (cdb == nullptr || (length > 0 && data == nullptr)) return std::nullopt;
  switch (cdb[0]) {
    case kAtaPassThrough16:
      if (cdbLength != 16) return std::nullopt;
      return DecodeAtaPassThrough(cdb, true, direction, length);
    case kAtaPassThrough12:
      if (cdbLength != 12) return std::nullopt;
      return DecodeAtaPassThrough(cdb, false, direction, length);
    case kReadCapacity10: {
      // Accepted as a 10- or 12-byte CDB, with every byte after the opcode zero.
      if ((cdbLength != 10 && cdbLength != 12) || !AllZero(cdb, 1, static_cast<std::size_t>(cdbLength))) {
        return std::nullopt;
      }
      if (direction != kDirectionIn || length < kCapacity10Length) return std::nullopt;
      DecodedCommand d;
      d.type = CommandType::ReadCapacity10;
      d.allocation = kCapacity10Length;
      return d;
    }
    case kServiceActionIn16: {
      if (cdbLength != 16 || cdb[1] != kReadCapacity16Action || !AllZero(cdb, 2, 10) || !AllZero(cdb, 14, 16)) {
        return std::nullopt;
      }
      const std::uint32_t allocation = Be32(cdb + 10);
      if (direction != kDirectionIn || allocation == 0 || length == 0) return std::nullopt;
      DecodedCommand d;
      d.type = CommandType::ReadCapacity16;
      // For example, allocation 32 with a 12-byte buffer gives 12.
      d.allocation = std::min<std::uint32_t>({allocation, length, 32});
      return d;
    }
    case kVendor:
      if (cdbLength != 12) return std::nullopt;
      return DecodeVendor(cdb, direction, length);
    default:
      return std::nullopt;
  }
}

std::optional<DecodedCommand> DecodeAtacb(const std::uint8_t* b, const std::uint8_t* data, std::uint32_t length) {
  if (b == nullptr || (length > 0 && data == nullptr)) return std::nullopt;
  // The first dword must be 1 and the second must equal the transfer length.
  if (Le32(b) != 1 || Le32(b + 4) != length) return std::nullopt;
  if (b[9] != 0 || !AllZero(b, 14, 18) || !AllZero(b, 20, 24)) return std::nullopt;
  DecodedCommand d;
  switch (b[19]) {
    case kIdentifyDevice:
    case kIdentifyPacketDevice:
      if (!AllZero(b, 10, 14) || length != kIdentifyLength) return std::nullopt;
      d.type = b[19] == kIdentifyDevice ? CommandType::Identify : CommandType::IdentifyPacket;
      // Byte 18 of 0x00 selects port 0 and 0x10 port 1. Any other value gives -1.
      d.port = b[18] == 0x00 ? 0 : b[18] == 0x10 ? 1 : -1;
      d.allocation = length;
      return d;
    case kRegisterRead: {
      // Each address half is read as a 16-bit little-endian field and must fit in one byte. The
      // address is high << 8 | low.
      const std::uint32_t high = std::uint32_t{b[10]} | std::uint32_t{b[11]} << 8;
      const std::uint32_t low = std::uint32_t{b[12]} | std::uint32_t{b[13]} << 8;
      if (b[18] != 0 || high > 0xFF || low > 0xFF || length == 0 || length > kMaxRegisterRead) return std::nullopt;
      d.type = CommandType::RegisterRead;
      d.registerAddress = static_cast<std::uint16_t>(high << 8 | low);
      d.allocation = length;
      return d;
    }
    default:
      return std::nullopt;
  }
}

// Bytes 0-11 come from the head and bytes 12-15 from the tail.
std::array<std::uint8_t, 16> JoinTail(const std::array<std::uint8_t, 4>& tail, const std::uint8_t* head12) {
  std::array<std::uint8_t, 16> cdb{};
  std::memcpy(cdb.data(), head12, 12);
  std::copy(tail.begin(), tail.end(), cdb.begin() + 12);
  return cdb;
}

bool IsSixteenByteHead(const std::uint8_t* cdb) {
  // Only the two 16-byte opcodes mark a head, since neither is decoded from a 12-byte CDB.
  return cdb != nullptr && (cdb[0] == kAtaPassThrough16 || cdb[0] == kServiceActionIn16);
}

}  // namespace duomark::emu
