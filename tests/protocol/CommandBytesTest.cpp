// Golden bytes of every command value.
#include <gtest/gtest.h>

#include "protocol/CommandBytes.h"
#include "tests/support/HexBytes.h"

namespace duomark {
namespace {

using testing::ToHex;

// One command's produced bytes as hex next to the expected hex, with a name that EXPECT_EQ prints
// when the two differ.
struct Golden {
  const char* name;
  std::string actual;
  const char* expected;
};

TEST(CommandBytes, MatchGoldenBytes) {
  // LBA 2^32 sets only bit 32, so only byte 9 (bits 39-32) of the 16-byte command is 01; 0x40 at
  // byte 13 is port 0's select value.
  const AtaPassThrough16 readHigh{0x0000'0001'0000'0000, 0, false};
  // Each LBA byte is distinct, which pins where it lands: 0x11 (bits 7-0) goes to byte 8, 0x22 to
  // 10, 0x33 to 12, 0x44 (bits 31-24) to 7, 0xAA to 9 and 0xBB to 11.
  const AtaPassThrough16 writeAllBytes{0x0000'BBAA'4433'2211, 1, true};
  // In the 12-byte forms, LBA bits 27-24 are ORed into the port's select value. For example,
  // 0x0123'4559 on port 1 gives 0x50 | 0x1 = 0x51, and 0x0ABC'DEF0 on port 0 gives 0x40 | 0xA =
  // 0x4A. The 1394 split sends the first 12 bytes as the main part, and the tail carries bytes
  // 12-15 at offsets 6-9. In the ATACB blocks, bytes 4-5 hold the transfer length (02 00 is 512),
  // byte 18 holds the port's device byte, and byte 19 holds the command.
  const Golden cases[] = {
      {"16-byte read, LBA 2^32, port 0", ToHex(readHigh.bytes()),
       "85 09 0B 00 00 00 01 00 00 01 00 00 00 40 24 00"},
      {"16-byte write, every LBA byte distinct, port 1", ToHex(writeAllBytes.bytes()),
       "85 0B 03 00 00 00 01 44 11 AA 22 BB 33 50 34 00"},
      {"16-byte read, port 2", ToHex(AtaPassThrough16{5, 2, false}.bytes()),
       "85 09 0B 00 00 00 01 00 05 00 00 00 00 C0 24 00"},
      {"12-byte read, LBA bits 27-24 in the device byte",
       ToHex(AtaPassThrough12{0x0123'4559, 1, false}.bytes()), "A1 08 0B 00 01 59 45 23 51 20 00 00"},
      {"12-byte write, port 0", ToHex(AtaPassThrough12{0x0ABC'DEF0, 0, true}.bytes()),
       "A1 0A 03 00 01 F0 DE BC 4A 30 00 00"},
      {"12-byte write, port 2", ToHex(AtaPassThrough12{63, 2, true}.bytes()),
       "A1 0A 03 00 01 3F 00 00 C0 30 00 00"},
      {"flush, port 1", ToHex(FlushCacheCommand{1}.bytes()), "A1 06 00 00 00 00 00 00 50 E7 00 00"},
      {"flush, port 2", ToHex(FlushCacheCommand{2}.bytes()), "A1 06 00 00 00 00 00 00 C0 E7 00 00"},
      {"1394 tail of a 16-byte read", ToHex(CdbTailCommand{readHigh.bytes()}.bytes()),
       "FF 05 41 00 00 00 00 40 24 00 00 00"},
      {"1394 main part of a 16-byte read", ToHex(CdbTailCommand{readHigh.bytes()}.MainPart()),
       "85 09 0B 00 00 00 01 00 00 01 00 00"},
      {"READ CAPACITY(10)", ToHex(ReadCapacity10Command{}.bytes()),
       "25 00 00 00 00 00 00 00 00 00 00 00"},
      {"READ CAPACITY(16)", ToHex(ReadCapacity16Command{}.bytes()),
       "9E 10 00 00 00 00 00 00 00 00 00 00 00 0C 00 00"},
      {"1394 tail of READ CAPACITY(16)", ToHex(CdbTailCommand{ReadCapacity16Command{}.bytes()}.bytes()),
       "FF 05 41 00 00 00 00 0C 00 00 00 00"},
      {"warm boot", ToHex(WarmBootCommand{}.bytes()), "FF 05 40 00 00 00 00 00 00 00 00 00"},
      {"rebuild progress", ToHex(RebuildProgressQuery{}.bytes()),
       "FF 04 3A 0C 00 00 00 00 00 00 00 00"},
      {"register read 0x7095, 4 bytes", ToHex(AtacbBlock::RegisterRead(0x7095, 4).bytes()),
       "01 00 00 00 04 00 00 00 00 00 70 00 95 00 00 00 00 00 00 FD 00 00 00 00"},
      {"IDENTIFY DEVICE, port 1", ToHex(AtacbBlock::Identify(1, false).bytes()),
       "01 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 10 EC 00 00 00 00"},
      {"IDENTIFY PACKET DEVICE, port 2", ToHex(AtacbBlock::Identify(2, true).bytes()),
       "01 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 80 A1 00 00 00 00"},
      {"IDENTIFY DEVICE, port 0", ToHex(AtacbBlock::Identify(0, false).bytes()),
       "01 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 EC 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Only ports 0 and 1 have their own values; any other number, negative or too large, gets port
// 2's.
TEST(CommandBytes, PortSelectTables) {
  const struct {
    int port;
    std::uint8_t passThrough, atacb;
  } cases[] = {{0, 0x40, 0x00}, {1, 0x50, 0x10}, {2, 0xC0, 0x80}, {-1, 0xC0, 0x80}, {7, 0xC0, 0x80}};
  for (const auto& c : cases) {
    EXPECT_EQ(PortSelect(c.port), c.passThrough) << c.port;
    EXPECT_EQ(AtacbDeviceByte(c.port), c.atacb) << c.port;
  }
}

// The expected values are the first six and the last six answer bytes, each read least significant
// byte first.
TEST(CommandBytes, RebuildProgressAnswerIsTwoLittleEndian48BitNumbers) {
  const auto answer = testing::Hex("EF 0B 1C 1D 00 00 01 02 03 04 05 86");
  EXPECT_EQ(RebuildProgressQuery::Lba48At(answer.data(), RebuildProgressQuery::kMaxLbaOffset),
            0x0000'1D1C'0BEFu);
  EXPECT_EQ(RebuildProgressQuery::Lba48At(answer.data(), RebuildProgressQuery::kCurrentLbaOffset),
            0x8605'0403'0201u);
}

// Only bit 2 (0x04) decides: 0xFB has every other bit set and still passes, while 0x05 and 0xFF
// fail.
TEST(CommandBytes, AtacbStatusBitTwoMeansFailure) {
  auto block = AtacbBlock::RegisterRead(0x720F, 4).bytes();
  for (std::uint8_t status : {0x00, 0x01, 0x02, 0x08, 0xFB}) {
    block[AtacbBlock::kStatus] = status;
    EXPECT_FALSE(AtacbBlock::StatusFailed(block)) << int{status};
  }
  for (std::uint8_t status : {0x04, 0x05, 0xFF}) {
    block[AtacbBlock::kStatus] = status;
    EXPECT_TRUE(AtacbBlock::StatusFailed(block)) << int{status};
  }
}

}  // namespace
}  // namespace duomark
