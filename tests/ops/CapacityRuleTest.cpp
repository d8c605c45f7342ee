// The capacity rule read from the bridge, as discovery and the mode resolution of a
// status update ask it.
#include <gtest/gtest.h>

#include "model/RaidState.h"
#include "ops/Discovery.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;
// Last addressable LBA of the 3 TB disk, one below its sector count.
constexpr std::uint64_t k3TBLastLba = testing::k3TBSectors - 1;

class CapacityRuleTest : public testing::LogicTest {
 protected:
  fake::FakeEnclosure& Mirror() { return AddBox(kUsbPath, k500GBSectors, k500GBSectors); }
  ChangedPorts Resolve() { return ResolveSelectedMode(*table, 0, CapacityRuleFor(Record(0))); }
};

TEST_F(CapacityRuleTest, AsksReadCapacity16FromExactly2047GBWithOver2TB) {
  struct Case {
    int over2TB;
    std::uint64_t lastLba;
    std::size_t capacity16Calls;
    int capacityGB;
  };
  // 2046 << 21 is 2046 GB of 512-byte sectors, below the 2047 GB threshold, so no 16-byte read is
  // sent. The 3 TB disk is read that way only when Over 2TB is set; otherwise it stays at the
  // saturated 2047.
  const Case cases[] = {
      {1, (std::uint64_t{2046} << 21) + 5, 0, 2046},
      {1, k3TBLastLba, 1, 2794},   // the 10-byte answer saturates at 2047 GB
      {0, k3TBLastLba, 0, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastLba);
    auto& box = Mirror();
    // The second argument to Configure sets the Over 2TB option the rule checks.
    Configure(kModeRaid1, c.over2TB);
    box.capacityLastLba = c.lastLba;
    bridge.ClearCalls();
    Discover();
    EXPECT_EQ(bridge.Commands(CommandKind::ReadCapacity16).size(), c.capacity16Calls);
    EXPECT_EQ(Record(0).ArrayCapacityGB, c.capacityGB);
  }
}

TEST_F(CapacityRuleTest, HotSwapFlagHoldsTheModeUntilTheStatusUpdateResolvesIt) {
  Mirror();
  Configure(kModeRaid1);
  table->HotSwapFlags[0] = 1;
  Discover();
  EXPECT_EQ(Record(0).Mode, kModeJbod);
  EXPECT_EQ(Record(0).ArrayCapacityGB, 0);
  EXPECT_EQ(table->HotSwapFlags[0], 1);  // discovery leaves the flag alone

  // Marking port 1 absent in the snapshot makes the resolution report that port as changed.
  table->PortSnapshots[0][1].Present = 0;  // disk 2 was absent at the last look
  const ChangedPorts changed = Resolve();
  EXPECT_EQ(Record(0).Mode, kModeRaid1);
  EXPECT_EQ(Record(0).ArrayCapacityGB, 465);
  EXPECT_EQ(table->HotSwapFlags[0], 0);
  EXPECT_FALSE(changed.port0);
  EXPECT_TRUE(changed.port1);
}

TEST_F(CapacityRuleTest, ResolveLeavesAConsistentRecordAlone) {
  Mirror();
  Configure(kModeRaid0);
  bridge.ClearCalls();
  Resolve();
  EXPECT_EQ(Record(0).Mode, kModeRaid0);
  // A consistent record needs no capacity, so the rule never reaches the bridge.
  EXPECT_TRUE(bridge.Commands().empty());
}

TEST_F(CapacityRuleTest, DegradedMirrorWithMismatchResolvesToRaid1) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // Changing one character of disk 2's time stamp makes the stamps differ, so discovery falls back
  // to JBOD until the resolution restores the mirror at 465 GB.
  DiskSector(box, 1)[sector::kTimeStamp + 13] = '9';
  Discover();
  ASSERT_EQ(Record(0).Mode, kModeJbod);
  Resolve();
  EXPECT_EQ(Record(0).Mode, kModeRaid1);
  EXPECT_EQ(Record(0).ArrayCapacityGB, 465);
}

}  // namespace
}  // namespace duomark
