/*
 * Drives DecodeCdb and DecodeAtacb with hand-built command bytes and data buffers. The valid cases
 * check the command type, disk port, LBA and 48-bit flag. The split case shows a 12-byte vendor
 * command carrying four bytes that JoinTail puts in front of a later 12-byte head. The malformed
 * tables change one byte or the direction or length at a time, and each one must be refused.
 */
#include "emulator/CommandDecoder.h"

#include <vector>

#include <gtest/gtest.h>

#include "HostCommands.h"

namespace duomark::emu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One valid command: its bytes, the transfer direction and buffer length to pass, and the decoded
// type, port, LBA and extended flag expected back.
struct CdbCase {
  const char* what;
  Bytes cdb;
  int direction;
  std::uint32_t length;
  CommandType type;
  int port;
  std::uint64_t lba;
  bool ext;
};

TEST(CommandDecoder, ReadsTheHostsCommandForms) {
  // Device bytes 0x40 and 0x50 give ports 0 and 1, and 0xC0 gives -1. The six EXT LBA bytes all
  // differ, so any byte put in the wrong place would change the expected LBA.
  const CdbCase cases[] = {
      {"READ SECTORS EXT, port 0, LBA above 32 bits",
       {0x85, 0x09, 0x0B, 0, 0, 0, 1, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x24, 0},
       kDirectionIn, 512, CommandType::SectorRead, 0, 0x1'0000'0000, true},
      {"WRITE SECTORS EXT, port 1, every LBA byte in its place",
       {0x85, 0x0B, 0x03, 0, 0, 0, 1, 0x44, 0x11, 0x55, 0x22, 0x66, 0x33, 0x50, 0x34, 0},
       kDirectionOut, 512, CommandType::SectorWrite, 1, 0x6655'4433'2211, true},
      {"READ SECTORS (12), port 1, LBA bits 27-24 in the device byte",
       {0xA1, 0x08, 0x0B, 0, 1, 0x59, 0x45, 0x23, 0x51, 0x20, 0, 0},
       kDirectionIn, 512, CommandType::SectorRead, 1, 0x0123'4559, false},
      {"WRITE SECTORS (12), port 0, LBA 0",
       {0xA1, 0x0A, 0x03, 0, 1, 0, 0, 0, 0x40, 0x30, 0, 0},
       kDirectionOut, 512, CommandType::SectorWrite, 0, 0, false},
      {"FLUSH CACHE, port 1", {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0x50, 0xE7, 0, 0},
       kDirectionOut, 0, CommandType::Flush, 1, 0, false},
      {"any other port selects no disk", {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0xC0, 0xE7, 0, 0},
       kDirectionOut, 0, CommandType::Flush, -1, 0, false},
      {"READ CAPACITY (10)", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       kDirectionIn, 8, CommandType::ReadCapacity10, -1, 0, false},
      {"READ CAPACITY (16)", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0},
       kDirectionIn, 12, CommandType::ReadCapacity16, -1, 0, false},
      {"warm boot", {0xFF, 0x05, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       kDirectionIn, 0, CommandType::WarmBoot, -1, 0, false},
      {"rebuild progress", {0xFF, 0x04, 0x3A, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0},
       kDirectionIn, 12, CommandType::Progress, -1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer is sized to the case's length; zero-length cases pass an empty vector's data.
    std::vector<std::uint8_t> data(c.length);
    auto d = DecodeCdb(c.cdb.data(), static_cast<int>(c.cdb.size()), c.direction, data.data(), c.length);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->type, c.type);
    // Commands that address no disk decode with port -1.
    EXPECT_EQ(d->port, c.port);
    EXPECT_EQ(d->lba, c.lba);
    EXPECT_EQ(d->ext, c.ext);
  }
}

TEST(CommandDecoder, TailAndHeadMakeTheSixteenByteCommand) {
  const Bytes tail = {0xFF, 0x05, 0x41, 0, 0, 0, 0x12, 0x40, 0x24, 0x00, 0, 0};
  // The vendor tail command moves no data, so it is decoded with no buffer and length 0.
  auto first = DecodeCdb(tail.data(), 12, kDirectionIn, nullptr, 0);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->type, CommandType::Tail);
  // The tail keeps the last four bytes of the 12-byte command unchanged.
  EXPECT_EQ(first->tail, (std::array<std::uint8_t, 4>{0x12, 0x40, 0x24, 0x00}));

  const Bytes head = {0x85, 0x09, 0x0B, 0, 0, 0, 1, 0x00, 0x34, 0x00, 0x56, 0x00};
  ASSERT_TRUE(IsSixteenByteHead(head.data()));
  // The joined LBA 0x125634 takes 0x12 from the tail and 0x56 and 0x34 from the head, so both
  // parts must reach the 16-byte form.
  const auto joined = JoinTail(first->tail, head.data());
  std::vector<std::uint8_t> data(512);
  auto d = DecodeCdb(joined.data(), 16, kDirectionIn, data.data(), 512);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->type, CommandType::SectorRead);
  EXPECT_EQ(d->port, 0);
  EXPECT_EQ(d->lba, 0x12'5634u);
}

struct MalformedCase {
  const char* what;
  Bytes cdb;
  int direction;
  std::uint32_t length;
};

TEST(CommandDecoder, RejectsMalformedCommands) {
  // A valid one-sector READ EXT to port 0 at LBA 0; each `with` case changes one byte of it, so
  // only that byte can cause the refusal.
  const Bytes read16 = {0x85, 0x09, 0x0B, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0x24, 0};
  // Takes the bytes by value, so read16 itself stays unchanged for the next case.
  auto with = [](Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  // The 28-bit case starts at LBA 0x0FFFFFFF and reads two sectors, so the second sector falls
  // past 2^28.
  const MalformedCase cases[] = {
      {"a read sent as data to the device", read16, kDirectionOut, 512},
      {"one sector with two sectors of data", read16, kDirectionIn, 1024},
      {"an EXT command without the EXTEND bit", with(read16, 1, 0x08), kDirectionIn, 512},
      {"a 28-bit command with the EXTEND bit", with(read16, 14, 0x20), kDirectionIn, 512},
      {"FEATURES set", with(read16, 4, 1), kDirectionIn, 512},
      {"CONTROL set", with(read16, 15, 1), kDirectionIn, 512},
      {"no transfer length for a data command", with(read16, 2, 0x08), kDirectionIn, 512},
      {"an unknown ATA command", with(read16, 14, 0xC8), kDirectionIn, 512},
      {"a 16-byte CDB cut to 12", Bytes(read16.begin(), read16.begin() + 12), kDirectionIn, 512},
      {"a write sent as data from the device", {0xA1, 0x0A, 0x03, 0, 1, 0, 0, 0, 0x40, 0x30, 0, 0}, kDirectionIn, 512},
      {"28-bit sectors past 2^28", {0xA1, 0x08, 0x0B, 0, 2, 0xFF, 0xFF, 0xFF, 0x4F, 0x20, 0, 0}, kDirectionIn, 1024},
      {"a flush with data", {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0x40, 0xE7, 0, 0}, kDirectionOut, 512},
      {"a flush as data from the device", {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0x40, 0xE7, 0, 0}, kDirectionIn, 0},
      {"READ CAPACITY (10) with an LBA", {0x25, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}, kDirectionIn, 8},
      {"READ CAPACITY (10) into 4 bytes", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDirectionIn, 4},
      {"another service action", {0x9E, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0}, kDirectionIn, 12},
      {"warm boot with data", {0xFF, 0x05, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDirectionIn, 8},
      {"warm boot with a stray byte", {0xFF, 0x05, 0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0}, kDirectionIn, 0},
      {"progress into 8 bytes", {0xFF, 0x04, 0x3A, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0}, kDirectionIn, 8},
      {"an unknown vendor command", {0xFF, 0x05, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDirectionIn, 0},
      {"an unknown operation code", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, kDirectionIn, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> data(c.length);
    // The decoder must return an empty optional; a partial decode would count as a failure.
    EXPECT_FALSE(DecodeCdb(c.cdb.data(), static_cast<int>(c.cdb.size()), c.direction, data.data(), c.length));
  }
  // A nonzero length with a null buffer is refused even though the command bytes are valid.
  EXPECT_FALSE(DecodeCdb(read16.data(), 16, kDirectionIn, nullptr, 512)) << "data length without a buffer";
}

// Copies the shared test block into a vector so single bytes can be changed.
Bytes Atacb(std::uint32_t length, std::uint8_t command, std::uint8_t device, std::uint16_t address = 0) {
  const auto block = test::AtacbBlock(length, command, device, address);
  return Bytes(block.begin(), block.end());
}

TEST(CommandDecoder, ReadsAtaCommandBlocks) {
  std::vector<std::uint8_t> data(512);
  struct Case {
    Bytes block;
    std::uint32_t length;
    CommandType type;
    int port;
    std::uint16_t address;
  };
  // Device 0x00 and 0x10 give ports 0 and 1 and 0x80 gives -1; the 0xFD register read carries its
  // address and a four-byte length.
  const Case cases[] = {
      {Atacb(512, 0xEC, 0x00), 512, CommandType::Identify, 0, 0},
      {Atacb(512, 0xEC, 0x10), 512, CommandType::Identify, 1, 0},
      {Atacb(512, 0xEC, 0x80), 512, CommandType::Identify, -1, 0},
      {Atacb(512, 0xA1, 0x00), 512, CommandType::IdentifyPacket, 0, 0},
      {Atacb(4, 0xFD, 0x00, 0x709D), 4, CommandType::RegisterRead, -1, 0x709D},
  };
  for (const auto& c : cases) {
    // The same 512-byte buffer serves every case; only the length passed changes.
    auto d = DecodeAtacb(c.block.data(), data.data(), c.length);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->type, c.type);
    EXPECT_EQ(d->port, c.port);
    EXPECT_EQ(d->registerAddress, c.address);
  }

  Bytes badFirstWord = Atacb(512, 0xEC, 0);
  // The comment on the first malformed entry says bytes 0-3 must hold 1, so 2 is refused.
  badFirstWord[0] = 2;
  Bytes strayByte = Atacb(512, 0xEC, 0);
  // Byte 21 is set to 1, and the decoder must refuse the block.
  strayByte[21] = 1;
  const std::pair<Bytes, std::uint32_t> malformed[] = {
      {badFirstWord, 512},               // bytes 0-3 hold 1
      {Atacb(512, 0xEC, 0), 256},        // bytes 4-7 disagree with the length
      {Atacb(0, 0xFD, 0, 0x7095), 0},    // a register read of nothing
      {Atacb(4, 0xEF, 0), 4},            // not a command the bridge takes
      {strayByte, 512},
  };
  for (const auto& [block, length] : malformed) {
    EXPECT_FALSE(DecodeAtacb(block.data(), data.data(), length));
  }
}

}  // namespace
}  // namespace duomark::emu
