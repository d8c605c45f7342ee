// Create and apply over the recording fake: the exact commands, the boot-area rule and
// a failing member.
#include <gtest/gtest.h>

#include "ops/Operations.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

// Fixture over the recording fake: each test builds a two-disk USB enclosure, runs ApplyRaidMode,
// and then checks the fake's trace or the disk contents.
class ApplyTest : public testing::LogicTest {
 protected:
  fake::FakeEnclosure& Mirror() { return AddBox(kUsbPath, k500GBSectors, k500GBSectors); }
  // Marks LBA 0-63 of both disks so a wipe is visible.
  static void FillBootAreas(fake::FakeEnclosure& box) {
    // Puts 0xA5 in every byte of LBA 0-63 on both ports, so after a wipe those sectors read as all
    // zero.
    for (int p = 0; p < 2; ++p)
      for (std::uint64_t lba = 0; lba < 64; ++lba) box.disks[p]->sectors[lba].fill(0xA5);
  }
  static bool BootAreaBlank(const fake::FakeEnclosure& box, int p) {
    for (std::uint64_t lba = 0; lba < 64; ++lba)
      if (!testing::AllZero(DiskLba(box, p, lba).data(), 512)) return false;
    return true;
  }
  // The configuration sector sits 15 sectors below the end: 976773168 - 15 = 976773153 for the 500
  // GB disks.
  std::string ConfigLba() const { return "lba=" + std::to_string(k500GBSectors - 15); }
};

TEST_F(ApplyTest, MirrorOnBlankDisksWritesFlushesWipesAndWarmBoots) {
  auto& box = Mirror();
  FillBootAreas(box);
  Discover();
  // Calls are cleared after discovery so the trace holds only what ApplyRaidMode sends.
  bridge.ClearCalls();
  ASSERT_TRUE(ApplyRaidMode(Record(0), kModeRaid1, false));

  // Expected order: each port's configuration write and flush, then 64 boot-area writes per port
  // each closed by one flush, then a single warm boot at the very end.
  std::vector<std::string> expected = {"SectorWrite p0 " + ConfigLba(), "Flush p0",
                                       "SectorWrite p1 " + ConfigLba(), "Flush p1"};
  for (int p = 0; p < 2; ++p) {
    for (int lba = 0; lba < 64; ++lba)
      expected.push_back("SectorWrite p" + std::to_string(p) + " lba=" + std::to_string(lba));
    expected.push_back("Flush p" + std::to_string(p));
  }
  expected.push_back("WarmBoot");
  EXPECT_EQ(Trace(), expected);
  EXPECT_TRUE(BootAreaBlank(box, 0));
  EXPECT_TRUE(BootAreaBlank(box, 1));
  EXPECT_EQ(DiskSector(box, 0)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(box.warmBoots, 1);
}

TEST_F(ApplyTest, JbodSectorDependsOnTheOver2TBOption) {
  for (bool over2TB : {true, false}) {
    auto& box = Mirror();
    Configure(kModeRaid0);
    ASSERT_TRUE(ApplyRaidMode(Record(0), kModeJbod, over2TB));
    // Without Over 2TB the JBOD write leaves an all-zero sector; with it, the disk holds the
    // minimal JBOD sector.
    const auto expected = over2TB ? MinimalJbodSector() : std::array<std::uint8_t, 512>{};
    EXPECT_EQ(DiskSector(box, 0), expected) << over2TB;
    EXPECT_EQ(DiskSector(box, 1), expected) << over2TB;
    // The JBOD path writes the disks only; the record keeps its sectors until discovery.
    EXPECT_EQ(Record(0).Sectors[0].RaidMode(), kModeRaid0);
  }
}

TEST_F(ApplyTest, BootAreaIsKeptOnlyWhenAMirrorBecomesJbod) {
  struct Case {
    int from, to;
    bool wiped;
  };
  // Only RAID1 to JBOD keeps LBA 0-63; rewriting RAID1, leaving RAID0, or turning RAID1 into RAID0
  // wipes it. Each case still ends with one warm boot.
  for (const Case c : {Case{kModeRaid1, kModeJbod, false}, Case{kModeRaid1, kModeRaid1, true},
                       Case{kModeRaid0, kModeJbod, true}, Case{kModeRaid1, kModeRaid0, true}}) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
    auto& box = Mirror();
    Configure(c.from);
    FillBootAreas(box);
    bridge.ClearCalls();
    ASSERT_TRUE(ApplyRaidMode(Record(0), c.to, true));
    EXPECT_EQ(BootAreaBlank(box, 0), c.wiped);
    EXPECT_EQ(BootAreaBlank(box, 1), c.wiped);
    EXPECT_EQ(bridge.Commands(CommandKind::WarmBoot).size(), 1u);
  }
}

class ApplyFailureTest : public ApplyTest, public ::testing::WithParamInterface<int> {};

TEST_P(ApplyFailureTest, FailedSecondMemberStopsBeforeWipeAndWarmBoot) {
  const int mode = GetParam();
  auto& box = Mirror();
  Configure(kModeRaid0);
  FillBootAreas(box);
  const auto oldSecond = DiskSector(box, 1);
  bridge.ClearCalls();
  // The second sector write is port 1's configuration write, so port 0 already carries the new
  // mode when the apply stops.
  bridge.FailNth(CommandKind::SectorWrite, 2);
  EXPECT_FALSE(ApplyRaidMode(Record(0), mode, true));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorWrite p0 " + ConfigLba(), "Flush p0",
                                                "SectorWrite p1 " + ConfigLba()}));
  EXPECT_EQ(DiskSector(box, 0)[sector::kRaidMode], mode);
  EXPECT_EQ(DiskSector(box, 1), oldSecond);
  EXPECT_FALSE(BootAreaBlank(box, 0));
  EXPECT_EQ(box.warmBoots, 0);
}

// Runs for RAID1 and JBOD because the two targets take different write paths, and both must stop
// at the same point.
INSTANTIATE_TEST_SUITE_P(ArrayAndJbodPaths, ApplyFailureTest, ::testing::Values(kModeRaid1, kModeJbod));

TEST_F(ApplyTest, OneDiskEnclosureOnlyTouchesThePresentPort) {
  // Port 0 gets no disk (0 sectors), so only port 1 is present.
  auto& box = AddBox(kUsbPath, 0, k500GBSectors);
  Discover();
  bridge.ClearCalls();
  ASSERT_TRUE(ApplyRaidMode(Record(0), kModeJbod, true));
  for (const auto& c : bridge.Commands())
    if (c.kind == CommandKind::SectorWrite || c.kind == CommandKind::Flush) {
      EXPECT_EQ(c.port, 1);
    }
  EXPECT_EQ(DiskSector(box, 1), MinimalJbodSector());
}

}  // namespace
}  // namespace duomark
