// The status snapshot's own rules: when the rebuild page qualifies, and which disk a hot
// swap put in since the last discovery. The whole status update is tested over the
// session.
#include <gtest/gtest.h>

#include "model/StatusSnapshot.h"
#include "tests/support/RecordData.h"

namespace duomark {
namespace {

constexpr std::uint64_t k500GBSectors = 976773168;

TEST(StatusSnapshot, QualificationForTheRebuildPage) {
  struct Case {
    int mode, diskCount, m0, m1;
    bool qualifies;
  };
  const Case cases[] = {
      {kModeRaid1, 2, 2, 2, true},  {kModeRaid1, 1, 2, 0, false}, {kModeJbod, 2, 2, 0, true},
      {kModeJbod, 2, 0, 2, true},   {kModeJbod, 2, 1, 5, false},  {kModeRaid0, 2, 1, 1, false},
      {0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    DeviceRecord r;
    r.Mode = c.mode;
    r.DiskCount = c.diskCount;
    r.Sectors[0].bytes[sector::kRaidMode] = static_cast<std::uint8_t>(c.m0);
    r.Sectors[1].bytes[sector::kRaidMode] = static_cast<std::uint8_t>(c.m1);
    EXPECT_EQ(QualifiesForRebuild(r), c.qualifies) << c.mode << " " << c.diskCount;
  }
}

// A discovery retakes the position's snapshot whenever the bridge answers, so only a
// bridge that kept silent leaves one from before the disk came back.
TEST(StatusSnapshot, ReturningDiskIsMarkedInsertedAgainstTheSnapshot) {
  auto table = MakeDeviceTable();
  table->DeviceCount = 1;
  DeviceRecord& r = table->Record(0);
  r = testing::TwoDiskRecord(k500GBSectors, k500GBSectors);
  testing::PutConfiguration(r, kModeRaid1);
  const CapacityRule capacity = [](int) { return 465; };
  EvaluateRaidState(r, true, capacity);
  ASSERT_EQ(r.Mode, kModeJbod);
  table->HotSwapFlags[0] = 1;
  table->PortSnapshots[0][0].Present = 1;
  table->PortSnapshots[0][1].Present = 0;
  r.StampMismatch = 1;
  r.Degraded = 1;

  SettleFacts facts;
  facts.inconsistent = facts.hotSwapped = true;
  facts.inserted = ResolveSelectedMode(*table, 0, capacity);
  const StatusSnapshot status = DescribeStatus(r, 1, {}, Texts{}, facts);

  EXPECT_FALSE(status.disks[0].inserted);
  EXPECT_TRUE(status.disks[1].inserted);
  EXPECT_TRUE(status.showRebuildPage);
  EXPECT_EQ(status.disks[0].ageText, "New");  // equal stamps: the first disk reads as new
  EXPECT_EQ(status.disks[1].ageText, "Old");
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(table->HotSwapFlags[0], 0);
}

}  // namespace
}  // namespace duomark
