// A rebuild request: the configuration rewritten with the mark on the source, then the
// warm boot that makes the enclosure start copying.
#include <gtest/gtest.h>

#include "ops/Operations.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

class RebuildRequestTest : public testing::LogicTest {};

TEST_F(RebuildRequestTest, FromDisk2RewritesBothWithItsModeAndOptionMarksItAndWarmBoots) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  // RAID 1 with option 1, which shows later as the over-2TB byte of the written sector.
  Configure(kModeRaid1, 1);
  // Disk 1 is a replacement without configuration.
  DiskSector(box, 0).fill(0);
  Discover();
  SetClock(testing::ClockAt(2013, 3, 3, 3, 3, 3));
  bridge.ClearCalls();

  // Index 1 names disk 2 as the source of the copy.
  const OperationOutcome outcome = RequestRebuild(Record(0), 1);
  EXPECT_TRUE(outcome.written);
  EXPECT_TRUE(outcome.warmBooted);
  const std::string lba = "lba=" + std::to_string(k500GBSectors - 15);
  // No sector is read: both are written from the record, each flushed, and only then comes the
  // warm boot.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorWrite p0 " + lba, "Flush p0",
                                                "SectorWrite p1 " + lba, "Flush p1", "WarmBoot"}));
  const auto& s0 = DiskSector(box, 0);
  const auto& s1 = DiskSector(box, 1);
  EXPECT_EQ(s0[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(s0[sector::kOver2TB], 1);
  // The mark goes on the source alone.
  EXPECT_EQ(s0[sector::kRebuildMark], 0);
  EXPECT_EQ(s1[sector::kRebuildMark], 0x80);
  EXPECT_EQ(testing::StampText(s0), "20130303030303");
  EXPECT_EQ(testing::StampText(s1), "20130303030303");
  EXPECT_EQ(box.warmBoots, 1);
}

TEST_F(RebuildRequestTest, FailedFirstWriteStopsTheRequestBeforeTheWarmBoot) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1);
  const auto before = DiskSector(box, 1);
  bridge.ClearCalls();
  // The first write, to port 0, fails: the request returns false before disk 2 is written or the
  // box warm booted.
  bridge.FailNth(CommandKind::SectorWrite, 1);
  EXPECT_FALSE(RequestRebuild(Record(0), 1));
  EXPECT_EQ(bridge.Commands(CommandKind::SectorWrite).size(), 1u);
  EXPECT_EQ(DiskSector(box, 1), before);
  EXPECT_EQ(box.warmBoots, 0);

  bridge.ClearCalls();
  // Index 2 is no disk, so nothing is sent at all.
  EXPECT_FALSE(RequestRebuild(Record(0), 2));
  EXPECT_TRUE(bridge.Commands().empty());
}

}  // namespace
}  // namespace duomark
