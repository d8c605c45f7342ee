// The command routines against the recording fake: exact calls, directions,
// lengths and the handling of every result.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bridge/Commands.h"
#include "tests/support/RecordingBridge.h"

namespace duomark {
namespace {

using fake::CommandKind;
using fake::Hex;
using fake::Reply;
using fake::ToHex;

// Every pass-through call must carry this exact device string.
constexpr const char* kPath = "USB#VID_1234#0001";

// cdb is spaced upper-case hex as ToHex prints it. In these cases direction 1 goes with reads and
// the 1394 tail step, and 0 with writes and flush.
struct ExpectedCall {
  const char* cdb;
  int direction;
  std::uint32_t length;
  bool hasData;
};

// Compares recorded calls one to one and in order; the reserved argument must be 0 on every call.
void ExpectPassThroughCalls(const fake::RecordingBridge& bridge,
                            const std::vector<ExpectedCall>& expected) {
  const auto& calls = bridge.Calls();
  ASSERT_EQ(calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(calls[i].entry, fake::Entry::ScsiPassThrough);
    EXPECT_EQ(calls[i].device, kPath);
    EXPECT_EQ(ToHex(calls[i].cdb), expected[i].cdb);
    EXPECT_EQ(calls[i].direction, expected[i].direction);
    EXPECT_EQ(calls[i].length, expected[i].length);
    EXPECT_EQ(calls[i].hasData, expected[i].hasData);
    EXPECT_EQ(calls[i].reserved, 0);
  }
}

enum class Routine { ReadInfo, WriteInfo, WriteDisk };

struct SectorCase {
  const char* name;
  Routine routine;
  // Read and write of the configuration sector aim at maxLba minus 14; WriteDisk uses its LBA
  // unchanged, truncated to 32 bits.
  std::uint64_t lbaArgument;  // maxLba, or the LBA itself for WriteDisk
  int port;
  bool is1394, lba48;
  std::vector<ExpectedCall> calls;
};

// Dispatches one case to its routine, always with a 512-byte length.
bool RunSector(const SectorCase& c, std::vector<std::uint8_t>& buffer) {
  switch (c.routine) {
    case Routine::ReadInfo:
      return ReadRaidInfoSector(kPath, buffer.data(), 512, c.lbaArgument, c.port, c.is1394, c.lba48);
    case Routine::WriteInfo:
      return WriteRaidInfoSector(kPath, buffer.data(), 512, c.lbaArgument, c.port, c.is1394,
                                 c.lba48);
    case Routine::WriteDisk:
      return WriteDiskSector(kPath, static_cast<std::uint32_t>(c.lbaArgument), buffer.data(), 512,
                             c.port, c.is1394, c.lba48);
  }
  return false;
}

TEST(SectorCommands, SendExactBytes) {
  // 16-byte blocks carry LBA bytes 3,0,4,1,5,2 (byte 0 lowest) in CDB bytes 7 to 12. The 48-bit
  // write case shows this: 0xBBAA44332211 gives 44 11 AA 22 BB 33. Ports 0, 1 and 2 give device
  // bytes 0x40, 0x50 and 0xC0. In the 12-byte form, the top nibble of the LBA is ORed in:
  // 0x01234559 on port 1 gives 0x51. On 1394, 976773167 - 14 = 0x3A386021: the tail step carries
  // CDB bytes 12 to 15 (38 40 24 00), and then bytes 0 to 11 follow.
  const SectorCase cases[] = {
      {"48-bit read: maxLba 2^32 + 14 reads LBA 2^32", Routine::ReadInfo, 0x0000'0001'0000'000E, 0,
       0, true,
       {{"85 09 0B 00 00 00 01 00 00 01 00 00 00 40 24 00", 1, 512, true}}},
      {"28-bit read, port 1: LBA 0x01234559", Routine::ReadInfo, 0x0123'4567, 1, 0, 0,
       {{"A1 08 0B 00 01 59 45 23 51 20 00 00", 1, 512, true}}},
      {"1394, 48-bit read: tail first, then bytes 0-11", Routine::ReadInfo, 976773167, 0, 1, true,
       {{"FF 05 41 00 00 00 38 40 24 00 00 00", 1, 0, false},
        {"85 09 0B 00 00 00 01 3A 21 00 60 00", 1, 512, true}}},
      {"1394 with a 28-bit disk: one step", Routine::ReadInfo, 0x0123'4567, 0, 1, 0,
       {{"A1 08 0B 00 01 59 45 23 41 20 00 00", 1, 512, true}}},
      {"48-bit write, port 2", Routine::WriteInfo, 0x0000'BBAA'4433'2211 + 14, 2, 0, 1,
       {{"85 0B 03 00 00 00 01 44 11 AA 22 BB 33 C0 34 00", 0, 512, true}}},
      {"28-bit write, port 0", Routine::WriteInfo, 976773167 & 0x0FFFFFFF, 0, 0, 0,
       {{"A1 0A 03 00 01 21 60 38 4A 30 00 00", 0, 512, true}}},
      {"1394, 48-bit write", Routine::WriteInfo, 976773167, 1, 1, true,
       {{"FF 05 41 00 00 00 38 50 34 00 00 00", 1, 0, false},
        {"85 0B 03 00 00 00 01 3A 21 00 60 00", 0, 512, true}}},
      {"disk sector at the LBA given, 48-bit", Routine::WriteDisk, 63, 1, 0, true,
       {{"85 0B 03 00 00 00 01 00 3F 00 00 00 00 50 34 00", 0, 512, true}}},
      {"disk sector at LBA 0, 28-bit", Routine::WriteDisk, 0, 0, 0, 0,
       {{"A1 0A 03 00 01 00 00 00 40 30 00 00", 0, 512, true}}},
      {"disk sector, 1394 and 48-bit", Routine::WriteDisk, 0xFEDC'BA98, 0, 1, true,
       {{"FF 05 41 00 00 00 DC 40 34 00 00 00", 1, 0, false},
        {"85 0B 03 00 00 00 01 FE 98 00 BA 00", 0, 512, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RecordingBridge bridge;
    // Filler bytes, so an empty or wrong write payload would not match.
    std::vector<std::uint8_t> buffer(512, 0x5A);
    EXPECT_TRUE(RunSector(c, buffer));
    ExpectPassThroughCalls(bridge, c.calls);
  }
}

TEST(SectorCommands, WritesSendTheCallersBytes) {
  fake::RecordingBridge bridge;
  std::vector<std::uint8_t> data(512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // is1394 = 1 with 48-bit, so this write goes through the tail step; its LBA is 1000 - 14 = 986.
  ASSERT_TRUE(WriteRaidInfoSector(kPath, data.data(), 512, 1000, 0, 1, 1));
  ASSERT_TRUE(WriteDiskSector(kPath, 5, data.data(), 512, 1, 0, 0));
  const auto writes = bridge.Commands(CommandKind::SectorWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].dataOut, data);
  EXPECT_EQ(writes[0].lba, 986u);
  EXPECT_TRUE(writes[0].viaTail);
  EXPECT_EQ(writes[1].dataOut, data);
  EXPECT_EQ(writes[1].lba, 5u);
}

// A failed IDENTIFY leaves maxLba 0 (or all ones), and a tiny disk has no 15th
// sector from the end: the subtraction would wrap onto far-away user data.
TEST(SectorCommands, ConfigurationSectorOutsideTheDiskFailsUnsent) {
  // Each case's LBA is unusable. 0 - 14 and 13 - 14 wrap, ~0 - 14 is still huge, 2^48 needs 49
  // bits, and 0x1000000E - 14 = 0x10000000 needs 29 bits.
  const struct {
    const char* name;
    std::uint64_t maxLba;
    int lba48;
  } cases[] = {
      {"failed IDENTIFY, 48-bit", 0, 1},
      {"failed IDENTIFY, 28-bit", 0, 0},
      {"13 is one short", 13, 1},
      {"zero IDENTIFY data wraps to all ones", ~std::uint64_t{0}, 1},
      {"beyond 48 bits", std::uint64_t{1} << 48 | 14, 1},
      {"beyond 28 bits on the 12-byte form", 0x1000'000E, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RecordingBridge bridge;
    std::vector<std::uint8_t> buffer(512, 0xAA);
    EXPECT_FALSE(ReadRaidInfoSector(kPath, buffer.data(), 512, c.maxLba, 0, 0, c.lba48));
    // The read clears the caller's buffer before refusing, so the 0xAA filler is gone even though
    // nothing was sent.
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, 0));
    EXPECT_FALSE(WriteRaidInfoSector(kPath, buffer.data(), 512, c.maxLba, 0, 1, c.lba48));
    EXPECT_TRUE(bridge.Calls().empty());
  }
}

// Edge values: 14 - 14 = 0, the lowest allowed LBA, and 0x0FFFFFFF + 14 - 14 = 0x0FFFFFFF, the
// highest LBA the 12-byte form can hold.
TEST(SectorCommands, SmallestDiskWithAConfigurationSectorReadsLbaZero) {
  fake::RecordingBridge bridge;
  std::vector<std::uint8_t> buffer(512);
  EXPECT_TRUE(ReadRaidInfoSector(kPath, buffer.data(), 512, 14, 0, 0, 0));
  EXPECT_TRUE(WriteRaidInfoSector(kPath, buffer.data(), 512, 0x0FFF'FFFF + 14, 1, 0, 0));
  const auto commands = bridge.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].lba, 0u);
  EXPECT_EQ(commands[1].lba, 0x0FFF'FFFFu);
}

TEST(SectorCommands, ReadDeliversDataIntoTheCallersBuffer) {
  // The reply bytes must reach the caller's buffer on both the direct path and the 1394 path.
  for (int is1394 : {0, 1}) {
    SCOPED_TRACE(is1394);
    fake::RecordingBridge bridge;
    std::vector<std::uint8_t> sector(512);
    for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i ^ 0x3C);
    bridge.Queue(CommandKind::SectorRead, Reply::Ok(sector));
    std::vector<std::uint8_t> buffer(512, 0xEE);
    EXPECT_TRUE(ReadRaidInfoSector(kPath, buffer.data(), 512, 5000, 1, is1394, 1));
    EXPECT_EQ(buffer, sector);
  }
}

// On 1394 the data goes through a private buffer, so a failed read leaves the
// caller's buffer cleared even when the library wrote into its own.
TEST(SectorCommands, FailedReadOn1394LeavesTheBufferCleared) {
  const struct {
    const char* name;
    int failCall;  // 1 = tail step, 2 = main step
    std::size_t callsSent;
  } cases[] = {{"tail step fails: main step never sent", 1, 1}, {"main step fails", 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RecordingBridge bridge;
    // Every sector read is answered with result 0 and 0x77 data, so the checks show that data from
    // a failed command is never copied out.
    bridge.OnCommand(CommandKind::SectorRead,
                     [](const fake::Call&) { return Reply{0, std::vector<std::uint8_t>(512, 0x77), 0}; });
    bridge.FailCall(c.failCall);
    std::vector<std::uint8_t> buffer(512, 0xAA);
    EXPECT_FALSE(ReadRaidInfoSector(kPath, buffer.data(), 512, 5000, 0, 1, 1));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(bridge.Calls().size(), c.callsSent);
  }
}

// With length 100, only 100 bytes are copied and the rest of the buffer keeps 0xAA. The command
// still asks for a full 512-byte sector.
TEST(SectorCommands, ShortBufferGetsOnlyItsLength) {
  for (int is1394 : {0, 1}) {
    SCOPED_TRACE(is1394);
    fake::RecordingBridge bridge;
    bridge.Queue(CommandKind::SectorRead, Reply::Ok(std::vector<std::uint8_t>(512, 0x11)));
    std::vector<std::uint8_t> buffer(600, 0xAA);
    EXPECT_TRUE(ReadRaidInfoSector(kPath, buffer.data(), 100, 5000, 0, is1394, 1));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 100),
              std::vector<std::uint8_t>(100, 0x11));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 100, buffer.end()),
              std::vector<std::uint8_t>(500, 0xAA));
    EXPECT_EQ(bridge.Calls().back().length, 512u);
  }
}

// 0, 2 and -1 all count as failure; only 1 succeeds.
TEST(SectorCommands, AnyResultButOneIsFailure) {
  for (int result : {0, 2, -1}) {
    SCOPED_TRACE(result);
    fake::RecordingBridge bridge;
    // The first two sector writes and the first flush fail, so the third write gets the default
    // answer of 1.
    bridge.FailNth(CommandKind::SectorWrite, 1, result);
    bridge.FailNth(CommandKind::SectorWrite, 2, result);
    bridge.FailNth(CommandKind::Flush, 1, result);
    std::vector<std::uint8_t> data(512);
    EXPECT_FALSE(WriteRaidInfoSector(kPath, data.data(), 512, 100, 0, 0, 1));
    EXPECT_FALSE(WriteDiskSector(kPath, 0, data.data(), 512, 0, 0, 0));
    EXPECT_TRUE(WriteDiskSector(kPath, 0, data.data(), 512, 0, 0, 0));  // the third is answered 1
    EXPECT_FALSE(FlushDiskCache(kPath, 0));
  }
}

// The port sets the device byte: 0, 1 and 2 give 0x40, 0x50 and 0xC0. The rest of the block stays
// the same and no data moves.
TEST(FlushDiskCache, IsAlwaysTheTwelveByteNonDataForm) {
  fake::RecordingBridge bridge;
  EXPECT_TRUE(FlushDiskCache(kPath, 0));
  EXPECT_TRUE(FlushDiskCache(kPath, 1));
  EXPECT_TRUE(FlushDiskCache(kPath, 2));
  ExpectPassThroughCalls(bridge, {{"A1 06 00 00 00 00 00 00 40 E7 00 00", 0, 0, false},
                                  {"A1 06 00 00 00 00 00 00 50 E7 00 00", 0, 0, false},
                                  {"A1 06 00 00 00 00 00 00 C0 E7 00 00", 0, 0, false}});
}

// MiB is last LBA times block length, shifted right by 20 and truncated, with no plus one. For
// example, 0xFFFFFFFF × 512 / 2^20 = 2097151.99, which becomes 2097151, and 2047 × 2048 / 2^20 =
// 3.998, which becomes 3.
TEST(ReadCapacity, TenUsesTheLastLbaTimesBlockLength) {
  const struct {
    const char* answer;
    std::uint32_t mib;
  } cases[] = {
      {"FF FF FF FF 00 00 02 00", 2097151},
      {"3A 38 6D AF 00 00 02 00", 476941},  // last LBA 976776623
      {"00 00 07 FF 00 00 08 00", 3},        // 2047 blocks of 2048 bytes, truncated
      {"00 00 00 00 00 00 02 00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fake::RecordingBridge bridge;
    bridge.Queue(CommandKind::ReadCapacity10, Reply::Ok(Hex(c.answer)));
    EXPECT_EQ(ReadCapacity10(kPath), c.mib);
    ExpectPassThroughCalls(bridge, {{"25 00 00 00 00 00 00 00 00 00 00 00", 1, 8, true}});
  }
}

// 7814037167 × 512 / 2^20 truncates to 3815447. All ones × 4096 needs 76 bits, and the expected
// 2^56 - 1 shows the result is computed without 64-bit overflow. On 1394, the tail step sends CDB
// bytes 12 to 15 (00 0C 00 00) before the first 12 bytes.
TEST(ReadCapacity, SixteenIsExactAndTwoStepOn1394) {
  const struct {
    const char* answer;
    std::uint64_t mib;
  } cases[] = {
      {"00 00 00 01 D1 C0 BE AF 00 00 02 00", 3815447},  // last LBA 7814037167
      {"FF FF FF FF FF FF FF FF 00 00 10 00", 0x00FF'FFFF'FFFF'FFFF},  // needs more than 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fake::RecordingBridge bridge;
    bridge.OnCommand(CommandKind::ReadCapacity16, [&](const fake::Call&) { return Reply::Ok(Hex(c.answer)); });
    EXPECT_EQ(ReadCapacity16(kPath, 0), c.mib);
    EXPECT_EQ(ReadCapacity16(kPath, 1), c.mib);
    ExpectPassThroughCalls(bridge, {{"9E 10 00 00 00 00 00 00 00 00 00 00 00 0C 00 00", 1, 12, true},
                                    {"FF 05 41 00 00 00 00 0C 00 00 00 00", 1, 0, false},
                                    {"9E 10 00 00 00 00 00 00 00 00 00 00", 1, 12, true}});
  }
}

// Every call answers result 0 with a valid-looking capacity, which must still give 0.
TEST(ReadCapacity, FailureGivesZeroEvenWithDataDelivered) {
  fake::RecordingBridge bridge;
  bridge.OnAnyCall([](const fake::Call&) { return Reply{0, Hex("00 00 00 01 D1 C0 BE AF 00 00 02 00"), 0}; });
  EXPECT_EQ(ReadCapacity10(kPath), 0u);
  EXPECT_EQ(ReadCapacity16(kPath, 0), 0u);
  EXPECT_EQ(ReadCapacity16(kPath, 1), 0u);
  EXPECT_EQ(bridge.Calls().size(), 3u);  // the failed 1394 tail stops the main step
}

TEST(WarmBootBridge, PassesTheResultThrough) {
  // Any result, 1 or not, is returned unchanged after a single non-data call.
  for (int result : {1, 0, 7, -3}) {
    fake::RecordingBridge bridge;
    bridge.Queue(CommandKind::WarmBoot, Reply::Fail(result));
    EXPECT_EQ(WarmBootBridge(kPath), result);
    ExpectPassThroughCalls(bridge, {{"FF 05 40 00 00 00 00 00 00 00 00 00", 1, 0, false}});
  }
}

TEST(AtaCommandBlocks, RegisterReadAndIdentifySendTheirBlocks) {
  fake::RecordingBridge bridge;
  bridge.Queue(CommandKind::RegisterRead, Reply::Ok({0x01, 0x02, 0x03, 0x04}));
  std::uint8_t reg[4] = {};
  EXPECT_TRUE(ReadBridgeRegister(kPath, reg, kRegisterPort1Present, 4));
  EXPECT_EQ(ToHex(reg, 4), "01 02 03 04");

  std::vector<std::uint8_t> identify(512, 0x9C);
  bridge.Queue(CommandKind::IdentifyPacket, Reply::Ok(identify));
  std::vector<std::uint8_t> buffer(512);
  EXPECT_TRUE(IdentifyDisk(kPath, buffer.data(), 1, 1));
  EXPECT_EQ(buffer, identify);
  EXPECT_TRUE(IdentifyDisk(kPath, buffer.data(), 2, 0));

  const auto& calls = bridge.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // Each block is 24 bytes. Bytes 4 and 5 hold the transfer length, low byte first: 04 00 is 4 and
  // 00 02 is 512. The two IdentifyDisk calls differ only in the bytes before the last four zeros:
  // 10 A1 for arguments (1, 1) and 80 EC for (2, 0).
  const char* expected[] = {
      "01 00 00 00 04 00 00 00 00 00 70 00 9D 00 00 00 00 00 00 FD 00 00 00 00",
      "01 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 10 A1 00 00 00 00",
      "01 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 80 EC 00 00 00 00",
  };
  const std::uint32_t lengths[] = {4, 512, 512};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].entry, fake::Entry::Atacb);
    EXPECT_EQ(ToHex(calls[i].atacb), expected[i]);
    EXPECT_EQ(calls[i].length, lengths[i]);
    EXPECT_EQ(calls[i].reserved, 0);
  }
}

// Only the 0x04 status bit fails a call that returned 1; 0xFB sets every other bit and still
// passes.
TEST(AtaCommandBlocks, StatusBitTwoOrAFailedCallIsFailure) {
  const struct {
    const char* name;
    Reply reply;
    bool ok;
  } cases[] = {
      {"result 1, status clear", Reply{1, {}, 0x00}, true},
      {"result 1, other status bits", Reply{1, {}, 0xFB}, true},
      {"result 1, status bit 2", Reply{1, {}, 0x04}, false},
      {"result 0", Reply{0, {}, 0x00}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RecordingBridge bridge;
    bridge.OnAnyCall([&](const fake::Call&) { return c.reply; });
    std::uint8_t buffer[512] = {};
    EXPECT_EQ(ReadBridgeRegister(kPath, buffer, kRegisterGate, 4), c.ok);
    EXPECT_EQ(IdentifyDisk(kPath, buffer, 0, 0), c.ok);
  }
}

TEST(RebuildProgress, DecodesBothLbasFromTheAnswer) {
  fake::RecordingBridge bridge;
  // maxLba is bytes 0 to 3, low byte first (EF 0B 1C 1D gives 0x1D1C0BEF). currentLba matches
  // bytes 6 to 11 read the same way (00 00 00 00 01 80 gives 0x800100000000).
  bridge.Queue(CommandKind::RebuildProgress, Reply::Ok(Hex("EF 0B 1C 1D 00 00 00 00 00 00 01 80")));
  RebuildProgressAnswer answer;
  ASSERT_TRUE(QueryRebuildProgress(kPath, answer));
  EXPECT_EQ(answer.maxLba, 0x1D1C'0BEFu);
  EXPECT_EQ(answer.currentLba, 0x8001'0000'0000u);
  ExpectPassThroughCalls(bridge, {{"FF 04 3A 0C 00 00 00 00 00 00 00 00", 1, 12, true}});
}

TEST(RebuildProgress, FailureIsReportedAndTheAnswerIsLeftAlone) {
  fake::RecordingBridge bridge;
  // Result 0 with data present: the answer must keep the values it had before.
  bridge.Queue(CommandKind::RebuildProgress, Reply{0, Hex("01 00 00 00 00 00 01 00 00 00 00 00"), 0});
  RebuildProgressAnswer answer{5, 6};
  EXPECT_FALSE(QueryRebuildProgress(kPath, answer));
  EXPECT_EQ(answer.maxLba, 5u);
  EXPECT_EQ(answer.currentLba, 6u);
}

TEST(Commands, UnboundLibraryFailsWithoutCalling) {
  // No fake installed and nothing bound in this test program: the slots are null.
  ASSERT_EQ(Bridge().KVScsiCdbPassThroughEx, nullptr);
  std::uint8_t buffer[512] = {};
  // Each routine must return its failure value without calling through a null slot.
  EXPECT_FALSE(ReadRaidInfoSector(kPath, buffer, 512, 1000, 0, 0, 1));
  EXPECT_FALSE(FlushDiskCache(kPath, 0));
  EXPECT_EQ(ReadCapacity10(kPath), 0u);
  EXPECT_EQ(WarmBootBridge(kPath), 0);
  EXPECT_FALSE(IdentifyDisk(kPath, buffer, 0, 0));
}

}  // namespace
}  // namespace duomark
