// The reads and writes of rebuild following: the progress query, a poll with its
// presence reads, the end of a rebuild, and the hot-swap check.
#include <gtest/gtest.h>

#include "ops/Monitor.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

// Each test works on one fake enclosure at kUsbPath, made on first use and then reused, so that
// Answer and the tests all change the same box.
class MonitorTest : public testing::LogicTest {
 protected:
  // Adds the box only on the first call, with two disks of k500GBSectors each; later calls return
  // the cached pointer.
  fake::FakeEnclosure& Box() {
    if (box_ == nullptr) box_ = &AddBox(kUsbPath, k500GBSectors, k500GBSectors);
    return *box_;
  }
  // Sets the two numbers the fake bridge reports for a RebuildProgress command;
  // ReadRebuildProgress turns them into a percent, two texts and a fraction.
  void Answer(std::uint64_t maxLba, std::uint64_t current) {
    Box().rebuildMaxLba = maxLba;
    Box().rebuildCurrentLba = current;
  }

 private:
  fake::FakeEnclosure* box_ = nullptr;
};

TEST_F(MonitorTest, ReadRebuildProgressGivesPercentLbaTextsAndFraction) {
  // With 453 of 1000, percent is truncated to 45, the fraction keeps 45.3, and both LBAs come back
  // as twelve upper-case hex digits (453 is 1C5, 1000 is 3E8).
  Answer(1000, 453);
  const RebuildProgress p = ReadRebuildProgress(kUsbPath);
  EXPECT_EQ(p.percent, 45);
  EXPECT_EQ(p.currentLbaText, "0000000001C5");
  EXPECT_EQ(p.maxLbaText, "0000000003E8");
  ASSERT_TRUE(p.fraction.has_value());
  EXPECT_EQ(FormatFraction(*p.fraction), "45.3");

  // A maximum of zero leaves no fraction and a percent of 0, yet the current LBA text is still
  // given (77 is 4D).
  Answer(0, 77);
  const RebuildProgress zero = ReadRebuildProgress(kUsbPath);
  EXPECT_EQ(zero.percent, 0);
  EXPECT_FALSE(zero.fraction.has_value());
  EXPECT_EQ(zero.currentLbaText, "00000000004D");

  // A current LBA far past the maximum must still come out as a percent above 100 rather than be
  // held at 100.
  Answer(1, 0xFFFFFFFFFFFF);  // nonsense answer: no overflow
  EXPECT_GT(ReadRebuildProgress(kUsbPath).percent, 100);

  // A failed query gives percent -1 and empty texts, which sets it apart from the 0 of a zero
  // maximum.
  bridge.Queue(CommandKind::RebuildProgress, fake::Reply::Fail());
  const RebuildProgress failed = ReadRebuildProgress(kUsbPath);
  EXPECT_EQ(failed.percent, -1);
  EXPECT_EQ(failed.currentLbaText, "");
}

// A pulled member leaves the answer at 0 of 0, which after 95 % would read as the end.
TEST_F(MonitorTest, PollEndsTheRebuildWhenAMemberIsPulled) {
  fake::FakeEnclosure& box = Box();
  // Runs once for each port: disk 1 is pulled in the first round, disk 2 in the second.
  for (int pulled = 0; pulled < 2; ++pulled) {
    SCOPED_TRACE(pulled);
    // Discovery in each round sees both disks present again, so the poll's presence reads can find
    // the one pulled below.
    Discover();
    RebuildPollState state;
    // 97 is past 95, where a 0-of-0 answer would otherwise count as the end of the rebuild.
    state.LastRebuildPercent = 97;
    Answer(0, 0);
    std::optional<fake::FakeDisk> disk;
    // Swapping the disk into an empty optional pulls it and keeps it to be put back after the
    // poll.
    disk.swap(box.disks[pulled]);
    bridge.ClearCalls();
    const PollResult r = PollRebuild(Record(0), state);
    EXPECT_EQ(r.removedPort, pulled);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.failed);
    // The poll counts as ended although neither finished nor failed is set.
    EXPECT_TRUE(r.Ended());
    // After the progress read come the two presence reads and nothing else: no sector is touched
    // when a member is gone.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"RebuildProgress", "RegisterRead 7095", "RegisterRead 709D"}));
    // Puts the disk back so the next round starts with both members.
    box.disks[pulled].swap(disk);
  }
}

// Both members start as RAID 1 with bytes 5 to 7 set, so their clearing can be seen; only disk 2
// carries the rebuild mark 0x80.
class FinishTest : public MonitorTest {
 protected:
  void SetUp() override {
    auto& box = Box();
    Configure(kModeRaid1);
    for (int p = 0; p < 2; ++p) {
      auto& s = DiskSector(box, p);
      s[sector::kRebuildMark] = p == 1 ? 0x80 : 0;
      s[5] = 0x11, s[6] = 0x22, s[7] = 0x33;
    }
    // Drops the setup's own commands so Trace shows only those of FinishRebuild.
    bridge.ClearCalls();
  }
};

TEST_F(FinishTest, ClearsRebuildStateOnEachMemberAndKeepsTheMark) {
  auto& box = Box();
  const auto before = DiskSector(box, 1);
  // Returns the number of members written back, 2 here.
  EXPECT_EQ(FinishRebuild(Record(0)), 2);
  const std::string lba = "lba=" + std::to_string(k500GBSectors - 15);
  // Each member in turn is read, written back at the same LBA and flushed before the next one is
  // touched.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorRead p0 " + lba, "SectorWrite p0 " + lba,
                                                "Flush p0", "SectorRead p1 " + lba,
                                                "SectorWrite p1 " + lba, "Flush p1"}));
  auto expected = before;
  // Only bytes 5 to 7 are cleared; every other byte of disk 2, the mark included, stays as it was.
  expected[5] = expected[6] = expected[7] = 0;
  EXPECT_EQ(DiskSector(box, 1), expected);
  EXPECT_EQ(DiskSector(box, 1)[sector::kRebuildMark], 0x80);
}

TEST_F(FinishTest, WritesBackOnlyASectorThatWasReadAndIsAConfiguration) {
  auto& box = Box();
  const auto keep0 = DiskSector(box, 0);
  const auto keep1 = DiskSector(box, 1);
  // Port 0: the read fails, though the library left a whole sector behind.
  // Port 1: the read works but brings back something that is no configuration.
  bridge.Queue(CommandKind::SectorRead, fake::Reply{0, {keep0.begin(), keep0.end()}, 0});
  // Queued replies are used in order: the first answers port 0, the second port 1.
  bridge.Queue(CommandKind::SectorRead, fake::Reply::Ok(std::vector<std::uint8_t>(512, 0x11)));
  // Neither sector passes, so the count is 0 and no write is sent.
  EXPECT_EQ(FinishRebuild(Record(0)), 0);
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
  EXPECT_EQ(DiskSector(box, 0), keep0);
  EXPECT_EQ(DiskSector(box, 1), keep1);
}

// Configures a two-disk RAID 1 box, fixes the clock so stamps can be compared, and clears the call
// log.
class HotSwapTest : public MonitorTest {
 protected:
  // A healthy mirror as the status display leaves it; then a check with the given disks.
  fake::FakeEnclosure& WatchedMirror() {
    auto& box = Box();
    Configure(kModeRaid1);
    SetClock(testing::ClockAt(2014, 2, 2, 2, 2, 2));
    bridge.ClearCalls();
    return box;
  }
};

TEST_F(HotSwapTest, PulledDiskStampsTheSurvivorAndClearsItsMark) {
  auto& box = WatchedMirror();
  // The survivor carries a mark and a byte 5 both on disk and in the record, so the write can be
  // seen to clear the mark.
  DiskSector(box, 0)[sector::kRebuildMark] = 0x80;
  DiskSector(box, 0)[5] = 0x44;
  Record(0).Sectors[0].bytes[sector::kRebuildMark] = 0x80;
  Record(0).Sectors[0].bytes[5] = 0x44;
  box.disks[1].reset();

  ASSERT_TRUE(HotSwapCheck(*table, 0));
  const std::string lba = "lba=" + std::to_string(k500GBSectors - 15);
  // Two presence reads, then one write and flush on port 0 with no sector read before it, so the
  // sector written comes from the record.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"RegisterRead 7095", "RegisterRead 709D",
                                                "SectorWrite p0 " + lba, "Flush p0"}));
  // Position 0 is flagged, and the record now shows port 1 as absent.
  EXPECT_EQ(table->HotSwapFlags[0], 1);
  EXPECT_EQ(Record(0).Ports[1].Present, 0);
  const auto& s0 = DiskSector(box, 0);
  EXPECT_EQ(testing::StampText(s0), "20140202020202");
  // The four bytes from the mark and the sixty of the partner serial are zeroed, while the mode
  // stays RAID 1.
  EXPECT_TRUE(testing::AllZero(s0.data() + sector::kRebuildMark, 4));
  EXPECT_TRUE(testing::AllZero(s0.data() + sector::kPartnerSerial, 60));
  EXPECT_EQ(s0[sector::kRaidMode], kModeRaid1);
}

TEST_F(HotSwapTest, UnchangedPresenceOrFailedReadsSeeNothing) {
  WatchedMirror();
  // Nothing changed since discovery, so the first check reports false.
  EXPECT_FALSE(HotSwapCheck(*table, 0));
  // The first check used register reads 1 and 2, so failing reads 3 and 4 makes both presence
  // reads of the second check fail.
  bridge.FailNth(CommandKind::RegisterRead, 3);
  bridge.FailNth(CommandKind::RegisterRead, 4);
  Box().disks[1].reset();  // pulled, but the bridge does not answer
  // With both reads failed the pulled disk goes unseen: no write is sent and the flag stays 0.
  EXPECT_FALSE(HotSwapCheck(*table, 0));
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
  EXPECT_EQ(table->HotSwapFlags[0], 0);
}

TEST_F(HotSwapTest, NothingFoundAtTheLastDiscoveryOrNoSuchPositionMeansNoCheck) {
  WatchedMirror();
  Box().disks[1].reset();  // a change the check would see
  // -1 and kMaxDevices are out of range, and position 1 has no box, since only one was discovered.
  for (int position : {-1, 1, kMaxDevices}) {
    EXPECT_FALSE(HotSwapCheck(*table, position)) << position;
  }
  // With no discovered IDs even position 0 is refused.
  table->IdListCount = 0;
  EXPECT_FALSE(HotSwapCheck(*table, 0));
  // Not one command reaches the bridge in any of these checks.
  EXPECT_TRUE(bridge.Commands().empty());
  EXPECT_EQ(table->HotSwapFlags[0], 0);
}

TEST_F(HotSwapTest, InsertedDiskWritesOnlyAMarkedSector) {
  auto& box = WatchedMirror();
  // Port 1 marked absent in the snapshot makes the check see an insertion.
  table->PortSnapshots[0][1].Present = 0;  // disk 2 arrived since the last discovery
  const auto before0 = DiskSector(box, 0);
  // The change is seen and flagged, but the check writes nothing while no sector carries a mark.
  ASSERT_TRUE(HotSwapCheck(*table, 0));
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
  EXPECT_EQ(DiskSector(box, 0), before0);
  EXPECT_EQ(table->HotSwapFlags[0], 1);

  // Once the record holds a mark for port 1, HandleHotSwap writes that one sector, clears its mark
  // and returns 1.
  Record(0).Sectors[1].bytes[sector::kRebuildMark] = 0x80;
  bridge.ClearCalls();
  EXPECT_EQ(HandleHotSwap(*table, 0), 1);
  const auto writes = bridge.Commands(CommandKind::SectorWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].port, 1);
  EXPECT_EQ(DiskSector(box, 1)[sector::kRebuildMark], 0);
  // With both disks present the written sector keeps the stamp the other disk already holds.
  EXPECT_EQ(testing::StampText(DiskSector(box, 1)), testing::StampText(before0));  // two disks: no new stamp
}

TEST_F(HotSwapTest, LoneDiskWithoutConfigurationIsNotWritten) {
  // A box with one disk, made with AddBox directly rather than through Box.
  auto& box = AddBox(kUsbPath, k500GBSectors, 0);
  Discover();
  // Port 0 marked absent in the snapshot makes the check see an insertion.
  table->PortSnapshots[0][0].Present = 0;
  bridge.ClearCalls();
  ASSERT_TRUE(HotSwapCheck(*table, 0));
  // The blank disk is not written; only the record in memory gets a new stamp.
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
  EXPECT_TRUE(testing::AllZero(DiskSector(box, 0).data(), 512));
  EXPECT_EQ(testing::StampText(Record(0).Sectors[0]), "20100420120000");  // memory only
}

}  // namespace
}  // namespace duomark
