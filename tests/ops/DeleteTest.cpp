// Delete the array or one disk's configuration, with and without LBA 0.
#include <gtest/gtest.h>

#include "model/ApplyRules.h"
#include "ops/Operations.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

class DeleteTest : public testing::LogicTest {
 protected:
  // Configures the enclosure, fills LBA 0 of both disks with 0xA5 so a wipe shows, and clears the
  // calls so each trace starts at the delete.
  fake::FakeEnclosure& ConfiguredMirror(int mode = kModeRaid1) {
    auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
    Configure(mode);
    for (int p = 0; p < 2; ++p) box.disks[p]->sectors[0].fill(0xA5);
    bridge.ClearCalls();
    return box;
  }
  std::string ConfigLba() const { return "lba=" + std::to_string(k500GBSectors - 15); }
  static bool Lba0Blank(const fake::FakeEnclosure& box, int p) {
    return testing::AllZero(DiskLba(box, p, 0).data(), 512);
  }
};

// For a healthy RAID1, IncludeMbrFor keeps LBA 0: no lba=0 write appears, only the two
// configuration sectors zeroed and flushed, then one warm boot.
TEST_F(DeleteTest, HealthyMirrorKeepsLba0AndSendsOneWarmBoot) {
  auto& box = ConfiguredMirror();
  ASSERT_TRUE(DeleteArray(Record(0), IncludeMbrFor(Record(0))));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorWrite p0 " + ConfigLba(), "Flush p0",
                                                "SectorWrite p1 " + ConfigLba(), "Flush p1",
                                                "WarmBoot"}));
  EXPECT_TRUE(testing::AllZero(DiskSector(box, 0).data(), 512));
  EXPECT_TRUE(testing::AllZero(DiskSector(box, 1).data(), 512));
  EXPECT_FALSE(Lba0Blank(box, 0));
  EXPECT_FALSE(Lba0Blank(box, 1));
  EXPECT_EQ(Record(0).Sectors[0].Valid(), 0);
}

TEST_F(DeleteTest, OtherArraysLoseLba0Too) {
  auto& box = ConfiguredMirror(kModeRaid0);
  ASSERT_TRUE(DeleteArray(Record(0), IncludeMbrFor(Record(0))));
  // For RAID0, each port's LBA 0 is written right after its configuration sector and before that
  // port's flush.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorWrite p0 " + ConfigLba(), "SectorWrite p0 lba=0",
                                                "Flush p0", "SectorWrite p1 " + ConfigLba(),
                                                "SectorWrite p1 lba=0", "Flush p1", "WarmBoot"}));
  EXPECT_TRUE(Lba0Blank(box, 0));
  EXPECT_TRUE(Lba0Blank(box, 1));
}

TEST_F(DeleteTest, FailedSecondWriteLeavesTheFirstBlankAndSendsNoWarmBoot) {
  auto& box = ConfiguredMirror();
  const auto oldSecond = DiskSector(box, 1);
  // The second sector write is port 1's, so port 0 has already been cleared when the delete fails.
  bridge.FailNth(CommandKind::SectorWrite, 2);
  EXPECT_FALSE(DeleteArray(Record(0), false));
  EXPECT_TRUE(testing::AllZero(DiskSector(box, 0).data(), 512));
  EXPECT_EQ(DiskSector(box, 1), oldSecond);
  EXPECT_EQ(box.warmBoots, 0);
  // Memory already reads blank for the member whose write failed; discovery rereads it.
  EXPECT_EQ(Record(0).Sectors[1].Valid(), 0);
}

// Deleting port 1 leaves port 0's sector and record entry valid. LBA 0 is written only with
// includeMbr, and a warm boot follows either way.
TEST_F(DeleteTest, OneDiskTouchesOnlyItsPortAndFollowsTheMbrFlag) {
  for (bool includeMbr : {false, true}) {
    SCOPED_TRACE(includeMbr);
    auto& box = ConfiguredMirror();
    ASSERT_TRUE(DeleteDiskRaidInfo(Record(0), 1, includeMbr));
    std::vector<std::string> expected = {"SectorWrite p1 " + ConfigLba()};
    if (includeMbr) expected.push_back("SectorWrite p1 lba=0");
    expected.push_back("Flush p1");
    expected.push_back("WarmBoot");
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(DiskSector(box, 0)[0], 'K');
    EXPECT_EQ(Record(0).Sectors[0].Valid(), 1);
    EXPECT_EQ(Record(0).Sectors[1].Valid(), 0);
  }
}

TEST_F(DeleteTest, AbsentPortOnlyWarmBootsAndABadPortSendsNothing) {
  // Port 1 has no disk, so deleting it writes nothing yet still warm boots and succeeds.
  AddBox(kUsbPath, k500GBSectors, 0);
  Discover();
  bridge.ClearCalls();
  EXPECT_TRUE(DeleteDiskRaidInfo(Record(0), 1, true));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"WarmBoot"}));

  // Ports outside 0-1 fail before any command is sent.
  for (int port : {-1, 2, 3}) {
    bridge.ClearCalls();
    EXPECT_FALSE(DeleteDiskRaidInfo(Record(0), port, true)) << port;
    EXPECT_TRUE(bridge.Commands().empty()) << port;
  }
}

TEST_F(DeleteTest, FailedOneDiskWriteSendsNoWarmBoot) {
  auto& box = ConfiguredMirror();
  // The first write is port 0's configuration sector; failing it stops the delete before LBA 0 and
  // before the warm boot.
  bridge.FailNth(CommandKind::SectorWrite, 1);
  EXPECT_FALSE(DeleteDiskRaidInfo(Record(0), 0, true));
  EXPECT_EQ(box.warmBoots, 0);
  EXPECT_FALSE(Lba0Blank(box, 0));
}

}  // namespace
}  // namespace duomark
