// Writing configuration sectors: a whole configuration to every member, and the stamp
// of a degraded mirror's survivor.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "model/RaidState.h"
#include "ops/ConfigWriter.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

using testing::Field;
using testing::Zeros;

// Fixture without the discovery layer: one USB enclosure with two 976773168-sector fake disks,
// whose record is built straight from the enclosure.
class WriteConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed local clock: tm_year 110 is 2010, tm_mon 3 is April (months count from 0), day 20 at
    // 12:00. This gives the stamp 20100420120000 checked below.
    SetLocalClock([] {
      std::tm t{};
      t.tm_year = 110;
      t.tm_mon = 3;
      t.tm_mday = 20;
      t.tm_hour = 12;
      return t;
    });
    box_ = &bridge_.AddEnclosure(kPath);
    box_->disks[0] = fake::FakeDisk::WithSectors(976773168, "MODEL ZERO", "SERIAL0");
    box_->disks[1] = fake::FakeDisk::WithSectors(976773168, "MODEL ONE", "SERIAL1");
  }
  // Hands back an empty clock so the fixed time from SetUp does not carry into other tests.
  void TearDown() override { SetLocalClock({}); }

  // Builds a fresh record on every call, so each record reflects the fake disks as they are at
  // that moment.
  DeviceRecord Record() {
    DeviceRecord record;
    testing::FillRecordFromEnclosure(record, *box_);
    return record;
  }
  std::array<std::uint8_t, 512> OnDisk(int port) { return box_->disks[port]->Sector(kSectorLba); }

  static constexpr const char* kPath = "USB#0001";
  // 976773168 - 15: the configuration sector's LBA on these disks.
  static constexpr std::uint64_t kSectorLba = 976773153;
  fake::RecordingBridge bridge_;
  fake::FakeEnclosure* box_ = nullptr;
};

TEST_F(WriteConfiguration, MirrorCrossesIdentitiesAndWritesBothWithOneStamp) {
  DeviceRecord record = Record();
  // The arguments after the mode are Over 2TB, the rebuild flag and the source port, as the later
  // tests vary them.
  ASSERT_TRUE(WriteRaidConfiguration(record, kModeRaid1, 0, 0, 0));

  const auto commands = bridge_.Commands();
  ASSERT_EQ(commands.size(), 4u);
  const struct {
    CommandKind kind;
    int port;
  } expected[] = {{CommandKind::SectorWrite, 0}, {CommandKind::Flush, 0},
                  {CommandKind::SectorWrite, 1}, {CommandKind::Flush, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(commands[i].kind, expected[i].kind) << fake::Describe(commands[i]);
    EXPECT_EQ(commands[i].port, expected[i].port) << fake::Describe(commands[i]);
  }
  EXPECT_EQ(commands[0].lba, kSectorLba);
  EXPECT_EQ(commands[2].lba, kSectorLba);

  const auto s0 = OnDisk(0);
  const auto s1 = OnDisk(1);
  // The first four bytes differ only in the last one, which carries the member's port: 0 on disk
  // 0, 1 on disk 1.
  EXPECT_EQ(Field(s0, 0, 4), std::string("KV\x02\x00", 4));
  EXPECT_EQ(Field(s1, 0, 4), std::string("KV\x02\x01", 4));
  // Each sector names the other disk.
  EXPECT_EQ(Field(s0, sector::kPartnerSerial, 20), Field(record.DiskSerial[1], 0, 20));
  EXPECT_EQ(Field(s0, sector::kPartnerModel, 40), Field(record.DiskModel[1], 0, 40));
  EXPECT_EQ(Field(s1, sector::kPartnerSerial, 20), Field(record.DiskSerial[0], 0, 20));
  EXPECT_EQ(Field(s1, sector::kPartnerModel, 40), Field(record.DiskModel[0], 0, 40));
  for (const auto& s : {s0, s1}) {
    EXPECT_EQ(Field(s, sector::kTimeStamp, 16), std::string("20100420120000\0\0", 16));
    EXPECT_EQ(Field(s, sector::kArraySize, 8), std::string("\x20\x60\x38\x3A\0\0\0\0", 8));
    EXPECT_EQ(s[sector::kRebuildMark], 0);
    EXPECT_EQ(Field(s, sector::kVendorTag, 8), "Kelvane ");
  }
  // The record keeps what was written.
  EXPECT_EQ(Field(record.Sectors[0].bytes, 0, 512), Field(s0, 0, 512));
  EXPECT_EQ(record.Sectors[1].Valid(), 1);
}

// With the rebuild flag set, only the source port's sector carries 0x80 at the rebuild mark. Both
// members still share one stamp and one array size.
TEST_F(WriteConfiguration, RebuildMarkGoesOnlyToTheSource) {
  for (int source : {0, 1}) {
    SCOPED_TRACE(source);
    DeviceRecord record = Record();
    ASSERT_TRUE(WriteRaidConfiguration(record, kModeRaid1, 0, 1, source));
    EXPECT_EQ(OnDisk(source)[sector::kRebuildMark], 0x80);
    EXPECT_EQ(OnDisk(1 - source)[sector::kRebuildMark], 0x00);
    EXPECT_EQ(Field(OnDisk(0), sector::kTimeStamp, 16), Field(OnDisk(1), sector::kTimeStamp, 16));
    EXPECT_EQ(Field(OnDisk(0), sector::kArraySize, 8), Field(OnDisk(1), sector::kArraySize, 8));
  }
}

// With port 1 empty, the 60 bytes from the partner serial (20 for the serial, 40 for the model)
// stay zero. Port 0 gets one write and one flush.
TEST_F(WriteConfiguration, LoneDiskNamesNoPartnerAndIsWrittenAlone) {
  box_->disks[1].reset();
  DeviceRecord record = Record();
  ASSERT_TRUE(WriteRaidConfiguration(record, kModeRaid1, 0, 0, 0));
  const auto writes = bridge_.Commands(CommandKind::SectorWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].port, 0);
  EXPECT_EQ(Field(OnDisk(0), sector::kPartnerSerial, 60), Zeros(60));
  EXPECT_EQ(bridge_.Commands(CommandKind::Flush).size(), 1u);
}

TEST_F(WriteConfiguration, StopsAtTheFirstFailedWrite) {
  const struct {
    const char* name;
    int failingWrite;
    std::vector<CommandKind> sent;
    bool port0Written;
  } cases[] = {
      {"first write fails: nothing else", 1, {CommandKind::SectorWrite}, false},
      {"second write fails: port 0 kept",
       2,
       {CommandKind::SectorWrite, CommandKind::Flush, CommandKind::SectorWrite},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the failure set in the previous case so only this case's FailNth applies.
    bridge_.ClearScript();
    bridge_.ClearCalls();
    // Emptied sectors read back as zero, so a port that was written shows 'K' in byte 0.
    box_->disks[0]->sectors.clear();
    box_->disks[1]->sectors.clear();
    // Writes are counted in order: the first is port 0's, the second port 1's. Port 1 is never
    // written in either case.
    bridge_.FailNth(CommandKind::SectorWrite, c.failingWrite);
    DeviceRecord record = Record();
    EXPECT_FALSE(WriteRaidConfiguration(record, kModeRaid0, 0, 0, 0));
    std::vector<CommandKind> sent;
    for (const auto& command : bridge_.Commands()) sent.push_back(command.kind);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(OnDisk(0)[0] == 'K', c.port0Written);
    EXPECT_EQ(OnDisk(1)[0], 0);
  }
}

// A failed flush does not make the write fail, and port 1 is still written after port 0's flush
// failed.
TEST_F(WriteConfiguration, FailedFlushIsNotReported) {
  bridge_.FailNth(CommandKind::Flush, 1);
  DeviceRecord record = Record();
  EXPECT_TRUE(WriteRaidConfiguration(record, kModeRaid1, 0, 0, 0));
  EXPECT_EQ(OnDisk(1)[0], 'K');
}

TEST_F(WriteConfiguration, NoDiskPresentWritesNothingAndFails) {
  box_->disks[0].reset();
  box_->disks[1].reset();
  DeviceRecord record = Record();
  EXPECT_FALSE(WriteRaidConfiguration(record, kModeRaid1, 0, 0, 0));
  // With no disk present there is no call at all, not even a flush, and the result is failure.
  EXPECT_TRUE(bridge_.Calls().empty());
}

// A present disk whose IDENTIFY failed has last LBA 0: its configuration sector cannot
// be addressed, and its partner would get an array size that wrapped (2^32 - 1, or near
// 2^64 with Over 2TB). Nothing is sent to either disk, and memory keeps the old sectors.
TEST_F(WriteConfiguration, DiskWithoutIdentityFailsBeforeAnythingIsWritten) {
  box_->disks[1]->identifyFails = true;
  DeviceRecord record = Record();
  ASSERT_EQ(record.DiskMaxLba[1], 0u);
  const DeviceRecord before = record;
  // Both Over 2TB settings and both rebuild forms are refused.
  for (int over2TB : {0, 1}) {
    EXPECT_FALSE(WriteRaidConfiguration(record, kModeRaid1, over2TB, 0, 0));
    EXPECT_FALSE(WriteRaidConfiguration(record, kModeRaid1, over2TB, 1, 0));
  }
  EXPECT_TRUE(bridge_.Commands().empty());
  EXPECT_TRUE(box_->disks[0]->sectors.empty());
  EXPECT_TRUE(box_->disks[1]->sectors.empty());
  // Compares raw bytes to show the refused writes left every in-memory sector unchanged.
  EXPECT_EQ(std::memcmp(record.Sectors.data(), before.Sectors.data(), sizeof record.Sectors), 0);
}

TEST_F(WriteConfiguration, On1394EveryWriteGoesInTwoSteps) {
  fake::FakeEnclosure& firewire = bridge_.AddEnclosure("1394#0002");
  // These are the same disk objects as in the USB enclosure, so only the 1394 path differs.
  firewire.disks[0] = box_->disks[0];
  firewire.disks[1] = box_->disks[1];
  DeviceRecord record;
  testing::FillRecordFromEnclosure(record, firewire);
  ASSERT_EQ(record.Is1394, 1);
  ASSERT_TRUE(WriteRaidConfiguration(record, kModeRaid1, 0, 0, 0));
  const auto writes = bridge_.Commands(CommandKind::SectorWrite);
  ASSERT_EQ(writes.size(), 2u);
  for (const auto& w : writes) {
    EXPECT_TRUE(w.viaTail);
    EXPECT_EQ(w.lba, kSectorLba);
  }
  // Two writes through the tail at two calls each, plus two flushes, give 6 calls.
  EXPECT_EQ(bridge_.Calls().size(), 6u);  // two steps per write, one per flush
  EXPECT_EQ(firewire.disks[1]->Sector(kSectorLba)[3], 1);
}

class StampWriteTest : public testing::LogicTest {};

TEST_F(StampWriteTest, SurvivorIsWrittenWithItsNewStampButTheNonMemberIsNot) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1);
  // Zeroing disk 2's configuration sector leaves one valid sector and a degraded mirror after
  // discovery.
  DiskSector(box, 1).fill(0);  // disk 2 lost its sector
  Discover();
  ASSERT_EQ(Record(0).Degraded, 1);
  ASSERT_EQ(Record(0).ValidSectorCount, 1);
  SetClock(testing::ClockAt(2011, 5, 6, 7, 8, 9));
  bridge.ClearCalls();

  // Expects 1, matching the trace below: only port 0, the survivor, gets a write and a flush.
  EXPECT_EQ(WriteStampedMembers(Record(0), StampSurvivingMembers(Record(0))), 1);
  const std::string lba = "lba=" + std::to_string(k500GBSectors - 15);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorWrite p0 " + lba, "Flush p0"}));
  const auto& survivor = DiskSector(box, 0);
  EXPECT_EQ(testing::StampText(survivor), "20110506070809");
  // The survivor's partner fields are zero because its partner holds no configuration.
  EXPECT_TRUE(testing::AllZero(survivor.data() + sector::kPartnerSerial, 60));
  EXPECT_EQ(survivor[sector::kRaidMode], kModeRaid1);
  // Disk 2 holds no configuration: it keeps what it has; only memory carries the stamp.
  EXPECT_TRUE(testing::AllZero(DiskSector(box, 1).data(), 512));
  EXPECT_EQ(testing::StampText(Record(0).Sectors[1]), "20110506070809");
  EXPECT_EQ(Record(0).Sectors[1].Valid(), 0);
}

}  // namespace
}  // namespace duomark
