// RAID state derived from the sectors on the fake disks, the selection-time mode
// resolution and the stamping of a degraded mirror's survivor.
#include <gtest/gtest.h>

#include <functional>

#include "devices/RaidStatus.h"
#include "tests/devices/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;
using Raw = std::array<std::uint8_t, 512>;
// Last LBA of the 3 TB disk, 5860533167, which is more than the 32-bit LBA field of a 10-byte READ
// CAPACITY answer can hold.
constexpr std::uint64_t k3TBLastLba = testing::k3TBSectors - 1;

class RaidStatusTest : public testing::LogicTest {
 protected:
  fake::FakeEnclosure& Mirror() { return AddBox(kUsbPath, k500GBSectors, k500GBSectors); }
};

// These helpers edit a 512-byte configuration sector in place; each changes one byte except
// Invalidate, which zeroes the whole sector so it no longer counts as valid.
void SetMode(Raw& s, int mode) { s[sector::kRaidMode] = static_cast<std::uint8_t>(mode); }
void Invalidate(Raw& s) { s.fill(0); }
void Mark(Raw& s) { s[sector::kRebuildMark] = sector::kRebuildMarkBit; }
// The fixture clock stamps 20100420120000, whose last digit is 0, so writing 9 always yields a
// different stamp.
void OtherStamp(Raw& s) { s[sector::kTimeStamp + 13] = '9'; }
// Flips the low bit of the fourth partner-serial byte, so the two sectors no longer name each
// other.
void OtherPartnerSerial(Raw& s) { s[sector::kPartnerSerial + 3] ^= 0x01; }
// The array size is stored least significant byte first, so flipping bit 4 of its first byte moves
// the size by 16 sectors.
void OtherArraySize(Raw& s) { s[sector::kArraySize] ^= 0x10; }

struct StateCase {
  const char* name;
  int written;  // mode written by the configuration writer, -1 for blank disks
  std::function<void(Raw& s0, Raw& s1)> change;
  // Expected record fields after the final discovery, in the order the loop checks them; mode is
  // the mode the record shows, rebuild its RebuildActive.
  int modeMismatch, memberMismatch, stampMismatch, degraded, broken, mode, rebuild;
};

TEST_F(RaidStatusTest, TwoDiskDecisionTable) {
  // Read across the rows: stamp differences matter only to a mirror, a lone valid sector sets both
  // the mode and the member mismatch, and a rebuild mark is accepted only while the members still
  // match.
  const StateCase cases[] = {
      {"blank disks", -1, [](Raw&, Raw&) {}, 0, 0, 0, 0, 0, kModeJbod, 0},
      {"both jbod", kModeRaid1, [](Raw& a, Raw& b) { SetMode(a, 5); SetMode(b, 5); }, 0, 0, 0, 0, 0, kModeJbod, 0},
      {"both not configured", kModeRaid1, [](Raw& a, Raw& b) { SetMode(a, 0); SetMode(b, 0); }, 0, 0, 0, 0, 0, 0, 0},
      {"raid0 against raid1", kModeRaid1, [](Raw& a, Raw&) { SetMode(a, 1); }, 1, 0, 0, 1, 1, kModeJbod, 0},
      {"healthy mirror", kModeRaid1, [](Raw&, Raw&) {}, 0, 0, 0, 0, 0, kModeRaid1, 0},
      {"mirror stamps differ", kModeRaid1, [](Raw&, Raw& b) { OtherStamp(b); }, 0, 0, 1, 1, 0, kModeJbod, 0},
      {"mirror partner differs", kModeRaid1, [](Raw& a, Raw&) { OtherPartnerSerial(a); }, 0, 1, 0, 1, 0, kModeJbod, 0},
      {"healthy raid0", kModeRaid0, [](Raw&, Raw&) {}, 0, 0, 0, 0, 0, kModeRaid0, 0},
      {"healthy span", kModeSpanWritten, [](Raw&, Raw&) {}, 0, 0, 0, 0, 0, kModeSpanWritten, 0},
      {"span sizes differ", kModeSpanWritten, [](Raw&, Raw& b) { OtherArraySize(b); }, 0, 1, 0, 0, 1, kModeJbod, 0},
      {"raid0 stamps differ", kModeRaid0, [](Raw&, Raw& b) { OtherStamp(b); }, 0, 0, 0, 0, 0, kModeRaid0, 0},
      {"mirror, one sector", kModeRaid1, [](Raw&, Raw& b) { Invalidate(b); }, 1, 1, 1, 1, 0, kModeJbod, 0},
      {"raid0, one sector", kModeRaid0, [](Raw& a, Raw&) { Invalidate(a); }, 1, 1, 0, 0, 1, kModeJbod, 0},
      {"jbod, one sector", kModeRaid1, [](Raw& a, Raw& b) { SetMode(a, 5); Invalidate(b); }, 1, 1, 0, 0, 0, kModeJbod, 0},
      {"rebuild mark on disk 2", kModeRaid1, [](Raw&, Raw& b) { Mark(b); }, 0, 0, 0, 0, 0, kModeRaid1, 1},
      {"mark but partner differs", kModeRaid1, [](Raw& a, Raw& b) { Mark(b); OtherPartnerSerial(a); }, 0, 1, 0, 1, 0, kModeJbod, 0},
      {"unknown mode 7 both", kModeRaid1, [](Raw& a, Raw& b) { SetMode(a, 7); SetMode(b, 7); }, 0, 0, 0, 0, 0, 7, 0},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    bridge.ClearCalls();
    auto& box = Mirror();  // fresh blank disks
    // Blank cases skip Configure, so their disks carry no configuration sector at all.
    if (c.written >= 0) {
      Configure(c.written);
      // The change lands on the disks after Configure's own rediscovery, so only the Discover
      // below sees it.
      c.change(DiskSector(box, 0), DiskSector(box, 1));
    }
    Discover();
    const DeviceRecord& r = Record(0);
    EXPECT_EQ(r.ModeMismatch, c.modeMismatch);
    EXPECT_EQ(r.MemberMismatch, c.memberMismatch);
    EXPECT_EQ(r.StampMismatch, c.stampMismatch);
    EXPECT_EQ(r.Degraded, c.degraded);
    EXPECT_EQ(r.Broken, c.broken);
    EXPECT_EQ(r.Mode, c.mode);
    EXPECT_EQ(r.RebuildActive, c.rebuild);
    // Every case keeps both disks attached; lone disks are covered by the next tests.
    EXPECT_EQ(r.BothDisksPresent, 1);
  }
}

TEST_F(RaidStatusTest, MarkSourcePortIsKeptEvenWhenTheRebuildIsNotAccepted) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  Mark(DiskSector(box, 1));
  // The partner mismatch keeps RebuildActive at 0, while the source port is still taken from the
  // mark on disk 2.
  OtherPartnerSerial(DiskSector(box, 0));
  Discover();
  EXPECT_EQ(Record(0).RebuildSourcePort, 1);
  EXPECT_EQ(Record(0).RebuildActive, 0);
}

TEST_F(RaidStatusTest, LoneMembersReadAsDegradedMirrorOrBrokenJbod) {
  struct Case {
    int mode;
    int degraded, broken, shownMode, capacityGB;
  };
  for (const Case c : {Case{kModeRaid1, 1, 0, kModeRaid1, 465}, Case{kModeRaid0, 0, 1, kModeJbod, 0},
                       Case{kModeSpanWritten, 0, 1, kModeJbod, 0}, Case{kModeJbod, 0, 0, kModeJbod, 0}}) {
    SCOPED_TRACE(c.mode);
    auto& box = Mirror();
    // JBOD is produced by configuring a mirror and then overwriting only the mode byte, so the
    // rest of the sector stays valid.
    Configure(c.mode == kModeJbod ? kModeRaid1 : c.mode);
    Raw& s0 = DiskSector(box, 0);
    SetMode(s0, c.mode);
    // 976773120 sectors: 465 GB from the sector, whatever READ CAPACITY would say.
    const std::uint64_t size = 976773120;
    for (int i = 0; i < 8; ++i) s0[sector::kArraySize + i] = static_cast<std::uint8_t>(size >> (8 * i));
    // 100 << 21 = 209715200 sectors, about 100 GB, so a lone mirror member showing 465 proves its
    // capacity came from the sector.
    box.capacityLastLba = 100 << 21;
    box.disks[1].reset();
    Discover();
    const DeviceRecord& r = Record(0);
    // A single disk raises none of the pairwise mismatch flags, whatever its mode.
    EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch, 0);
    EXPECT_EQ(r.Degraded, c.degraded);
    EXPECT_EQ(r.Broken, c.broken);
    EXPECT_EQ(r.Mode, c.shownMode);
    if (c.mode == kModeRaid1) {
      EXPECT_EQ(r.ArrayCapacityGB, c.capacityGB);
    }
  }
}

TEST_F(RaidStatusTest, CapacityAsksReadCapacity16FromExactly2047GBWithOver2TB) {
  struct Case {
    int over2TB;
    std::uint64_t lastLba;
    std::size_t capacity16Calls;
    int capacityGB;
  };
  const Case cases[] = {
      {1, (std::uint64_t{2046} << 21) + 5, 0, 2046},
      {1, k3TBLastLba, 1, 2794},   // the 10-byte answer saturates at 2047 GB
      {0, k3TBLastLba, 0, 2047},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastLba);
    auto& box = Mirror();
    Configure(kModeRaid1, c.over2TB);
    box.capacityLastLba = c.lastLba;
    // Cleared after Configure so only this discovery's commands are counted.
    bridge.ClearCalls();
    Discover();
    EXPECT_EQ(bridge.Commands(CommandKind::ReadCapacity16).size(), c.capacity16Calls);
    EXPECT_EQ(Record(0).ArrayCapacityGB, c.capacityGB);
  }
}

TEST_F(RaidStatusTest, HotSwapFlagHoldsTheModeUntilTheSelectionResolvesIt) {
  Mirror();
  Configure(kModeRaid1);
  // With the hot-swap flag set, discovery reports JBOD with no capacity until ResolveSelectedMode
  // runs.
  table->HotSwapFlags[0] = 1;
  Discover();
  EXPECT_EQ(Record(0).Mode, kModeJbod);
  EXPECT_EQ(Record(0).ArrayCapacityGB, 0);
  EXPECT_EQ(table->HotSwapFlags[0], 1);  // discovery leaves the flag alone

  table->PortSnapshots[0][1].Present = 0;  // disk 2 was absent at the last look
  // Disk 2 is present now but absent in the snapshot, so only port 1 is reported changed, and
  // resolving clears the flag.
  const ChangedPorts changed = ResolveSelectedMode(*table, 0);
  EXPECT_EQ(Record(0).Mode, kModeRaid1);
  EXPECT_EQ(Record(0).ArrayCapacityGB, 465);
  EXPECT_EQ(table->HotSwapFlags[0], 0);
  EXPECT_FALSE(changed.port0);
  EXPECT_TRUE(changed.port1);
}

TEST_F(RaidStatusTest, ResolveLeavesAConsistentSelectionAlone) {
  Mirror();
  Configure(kModeRaid0);
  bridge.ClearCalls();
  ResolveSelectedMode(*table, 0);
  EXPECT_EQ(Record(0).Mode, kModeRaid0);
  // A selection whose mode already agrees needs no bridge traffic at all.
  EXPECT_TRUE(bridge.Commands().empty());
}

TEST_F(RaidStatusTest, DegradedMirrorWithMismatchResolvesToRaid1) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  OtherStamp(DiskSector(box, 1));
  Discover();
  // The stamp mismatch makes discovery show JBOD; resolving turns the pair back into a mirror with
  // the 465 GB array size.
  ASSERT_EQ(Record(0).Mode, kModeJbod);
  ResolveSelectedMode(*table, 0);
  EXPECT_EQ(Record(0).Mode, kModeRaid1);
  EXPECT_EQ(Record(0).ArrayCapacityGB, 465);
}

class StampTest : public RaidStatusTest {
 protected:
  // A mirror whose disk 2 lost its sector: one valid sector, degraded.
  fake::FakeEnclosure& HalfConfiguredMirror() {
    auto& box = Mirror();
    Configure(kModeRaid1);
    Invalidate(DiskSector(box, 1));
    Discover();
    EXPECT_EQ(Record(0).Degraded, 1);
    EXPECT_EQ(Record(0).ValidSectorCount, 1);
    // A later clock makes the new stamp, 20110506070809, distinct from the one Configure wrote.
    SetClock(testing::ClockAt(2011, 5, 6, 7, 8, 9));
    // Cleared so each test sees only the commands of the stamping step.
    bridge.ClearCalls();
    return box;
  }
};

TEST_F(StampTest, SurvivorGetsNewStampAndNoPartnerButTheNonMemberIsNotWritten) {
  auto& box = HalfConfiguredMirror();
  EXPECT_EQ(StampSurvivingMembers(Record(0)), 1);

  // The configuration sector of a 976773168-sector disk sits at LBA 976773153, 15 below the sector
  // count.
  const std::string lba = "lba=" + std::to_string(k500GBSectors - 15);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"SectorWrite p0 " + lba, "Flush p0"}));
  const Raw& survivor = DiskSector(box, 0);
  EXPECT_EQ(testing::StampText(survivor), "20110506070809");
  // The 60 bytes from the partner-serial offset are cleared, so the survivor no longer names a
  // partner.
  EXPECT_TRUE(testing::AllZero(survivor.data() + sector::kPartnerSerial, 60));
  EXPECT_EQ(survivor[sector::kRaidMode], kModeRaid1);
  // Disk 2 holds no configuration: it keeps what it has; only memory carries the stamp.
  EXPECT_TRUE(testing::AllZero(DiskSector(box, 1).data(), 512));
  // The in-memory copy of disk 2 receives the stamp yet stays invalid.
  EXPECT_EQ(testing::StampText(Record(0).Sectors[1]), "20110506070809");
  EXPECT_EQ(Record(0).Sectors[1].Valid(), 0);
}

// Read-only shows what the disks hold: not even the in-memory sector gets a stamp.
TEST_F(StampTest, WithoutDiskWritesNothingIsStamped) {
  auto& box = HalfConfiguredMirror();
  const Raw before = DiskSector(box, 0);
  const RaidInfoSector inMemory = Record(0).Sectors[0];
  // With the write flag false, no member counts as stamped and the bridge sees no command.
  EXPECT_EQ(StampSurvivingMembers(Record(0), false), 0);
  EXPECT_TRUE(bridge.Commands().empty());
  EXPECT_EQ(DiskSector(box, 0), before);
  EXPECT_EQ(std::memcmp(Record(0).Sectors[0].bytes, inMemory.bytes, sizeof inMemory.bytes), 0);
}

TEST_F(StampTest, TwoValidSectorsAreNeitherStampedNorWritten) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  OtherStamp(DiskSector(box, 1));
  Discover();
  ASSERT_EQ(Record(0).Degraded, 1);
  const RaidInfoSector before = Record(0).Sectors[0];
  bridge.ClearCalls();
  // Both members still carry a valid sector here; differing stamps alone cause no stamping.
  EXPECT_EQ(StampSurvivingMembers(Record(0)), 0);
  EXPECT_TRUE(bridge.Commands().empty());
  EXPECT_EQ(std::memcmp(before.bytes, Record(0).Sectors[0].bytes, 513), 0);
}

}  // namespace
}  // namespace duomark
