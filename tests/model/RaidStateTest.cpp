// RAID state derived from the two configuration sectors and the disks present, and the
// stamp a degraded mirror's survivor gets: rules over a record, with the volume's
// capacity supplied by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "model/RaidState.h"
#include "protocol/TimeStamp.h"
#include "tests/support/LocalTime.h"
#include "tests/support/RecordData.h"
#include "tests/support/SectorFields.h"

namespace duomark {
namespace {

// Both disks get this same sector count, so disk size plays no part in any rule checked below.
constexpr std::uint64_t k500GBSectors = 976773168;
DeviceRecord ConfiguredMirror(int mode = kModeRaid1) {
  DeviceRecord r = testing::TwoDiskRecord(k500GBSectors, k500GBSectors);
  testing::PutConfiguration(r, mode);
  return r;
}

using Change = std::function<void(RaidInfoSector& s0, RaidInfoSector& s1)>;
// The raw byte is written, so codes outside the named modes, such as 5 and 7 in the table, can be
// tried.
void SetMode(RaidInfoSector& s, int mode) { s.bytes[sector::kRaidMode] = static_cast<std::uint8_t>(mode); }
// A disk whose sector carries no signature reads as all zeros.
void Invalidate(RaidInfoSector& s) { s = RaidInfoSector{}; }
// Each helper alters one field of a valid sector. OtherStamp changes the last of the 14 stamp
// characters, OtherPartnerSerial flips bit 0 of the fourth partner-serial byte, and OtherArraySize
// flips bit 4 of the array size's first byte.
void Mark(RaidInfoSector& s) { s.bytes[sector::kRebuildMark] = sector::kRebuildMarkBit; }
void OtherStamp(RaidInfoSector& s) { s.bytes[sector::kTimeStamp + 13] = '9'; }
void OtherPartnerSerial(RaidInfoSector& s) { s.bytes[sector::kPartnerSerial + 3] ^= 0x01; }
void OtherArraySize(RaidInfoSector& s) { s.bytes[sector::kArraySize] ^= 0x10; }

// The capacity the bridge would report, and what evaluation asked of it.
struct Capacity {
  // The default answer of 465 GB matches the mirror's own size, so a case that asks the bridge and
  // a case that reads the sector agree.
  std::int32_t gb = 465;
  std::vector<int> asked;  // the Over 2TB flag of each request
  // The returned rule captures this, so the Capacity object must stay alive until
  // EvaluateRaidState returns; each test keeps it as a local declared before the call.
  CapacityRule Rule() {
    return [this](int over2TB) {
      asked.push_back(over2TB);
      return gb;
    };
  }
};

// The expected fields follow the order of the record's flags. Mode is what the record shows after
// evaluation, not the mode that was written.
struct StateCase {
  const char* name;
  int written;  // mode written by the configuration writer, -1 for blank disks
  Change change;
  int modeMismatch, memberMismatch, stampMismatch, degraded, broken, mode, rebuild;
};

// Rows worth noting: differing stamps matter only for a mirror (raid0 stamps differ gives no
// mismatch); one missing sector sets all three mismatches but degrades a mirror and breaks a
// raid0; blank disks and two JBOD codes show kModeJbod; an unknown code 7 on both disks passes
// through as Mode; a rebuild mark is accepted only while the partner serials agree.
TEST(EvaluateRaidState, TwoDiskDecisionTable) {
  const StateCase cases[] = {
      {"blank disks", -1, [](auto&, auto&) {}, 0, 0, 0, 0, 0, kModeJbod, 0},
      {"both jbod", kModeRaid1, [](auto& a, auto& b) { SetMode(a, 5); SetMode(b, 5); }, 0, 0, 0, 0, 0, kModeJbod, 0},
      {"both not configured", kModeRaid1, [](auto& a, auto& b) { SetMode(a, 0); SetMode(b, 0); }, 0, 0, 0, 0, 0, 0, 0},
      {"raid0 against raid1", kModeRaid1, [](auto& a, auto&) { SetMode(a, 1); }, 1, 0, 0, 1, 1, kModeJbod, 0},
      {"healthy mirror", kModeRaid1, [](auto&, auto&) {}, 0, 0, 0, 0, 0, kModeRaid1, 0},
      {"mirror stamps differ", kModeRaid1, [](auto&, auto& b) { OtherStamp(b); }, 0, 0, 1, 1, 0, kModeJbod, 0},
      {"mirror partner differs", kModeRaid1, [](auto& a, auto&) { OtherPartnerSerial(a); }, 0, 1, 0, 1, 0, kModeJbod, 0},
      {"healthy raid0", kModeRaid0, [](auto&, auto&) {}, 0, 0, 0, 0, 0, kModeRaid0, 0},
      {"healthy span", kModeSpanWritten, [](auto&, auto&) {}, 0, 0, 0, 0, 0, kModeSpanWritten, 0},
      {"span sizes differ", kModeSpanWritten, [](auto&, auto& b) { OtherArraySize(b); }, 0, 1, 0, 0, 1, kModeJbod, 0},
      {"raid0 stamps differ", kModeRaid0, [](auto&, auto& b) { OtherStamp(b); }, 0, 0, 0, 0, 0, kModeRaid0, 0},
      {"mirror, one sector", kModeRaid1, [](auto&, auto& b) { Invalidate(b); }, 1, 1, 1, 1, 0, kModeJbod, 0},
      {"raid0, one sector", kModeRaid0, [](auto& a, auto&) { Invalidate(a); }, 1, 1, 0, 0, 1, kModeJbod, 0},
      {"jbod, one sector", kModeRaid1, [](auto& a, auto& b) { SetMode(a, 5); Invalidate(b); }, 1, 1, 0, 0, 0, kModeJbod, 0},
      {"rebuild mark on disk 2", kModeRaid1, [](auto&, auto& b) { Mark(b); }, 0, 0, 0, 0, 0, kModeRaid1, 1},
      {"mark but partner differs", kModeRaid1, [](auto& a, auto& b) { Mark(b); OtherPartnerSerial(a); }, 0, 1, 0, 1, 0, kModeJbod, 0},
      {"unknown mode 7 both", kModeRaid1, [](auto& a, auto& b) { SetMode(a, 7); SetMode(b, 7); }, 0, 0, 0, 0, 0, 7, 0},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRecord r = testing::TwoDiskRecord(k500GBSectors, k500GBSectors);
    // Blank disks get neither a configuration nor a change, so their sectors stay as TwoDiskRecord
    // made them.
    if (c.written >= 0) {
      testing::PutConfiguration(r, c.written);
      c.change(r.Sectors[0], r.Sectors[1]);
    }
    // A fresh Capacity per row keeps the asked list from carrying over from one case to the next.
    Capacity capacity;
    EvaluateRaidState(r, false, capacity.Rule());
    EXPECT_EQ(r.ModeMismatch, c.modeMismatch);
    EXPECT_EQ(r.MemberMismatch, c.memberMismatch);
    EXPECT_EQ(r.StampMismatch, c.stampMismatch);
    EXPECT_EQ(r.Degraded, c.degraded);
    EXPECT_EQ(r.Broken, c.broken);
    EXPECT_EQ(r.Mode, c.mode);
    EXPECT_EQ(r.RebuildActive, c.rebuild);
    // TwoDiskRecord fills both ports in every row, so presence is never what decides the outcome
    // here.
    EXPECT_EQ(r.BothDisksPresent, 1);
  }
}

// The mark on disk 2 still names port 1 as the source, but the partner mismatch keeps the rebuild
// from being accepted.
TEST(EvaluateRaidState, MarkSourcePortIsKeptEvenWhenTheRebuildIsNotAccepted) {
  DeviceRecord r = ConfiguredMirror();
  Mark(r.Sectors[1]);
  OtherPartnerSerial(r.Sectors[0]);
  Capacity capacity;
  EvaluateRaidState(r, false, capacity.Rule());
  EXPECT_EQ(r.RebuildSourcePort, 1);
  EXPECT_EQ(r.RebuildActive, 0);
}

TEST(EvaluateRaidState, LoneMembersReadAsDegradedMirrorOrBrokenJbod) {
  struct Case {
    int mode;
    int degraded, broken, shownMode, capacityGB;
  };
  // A lone RAID 1 member is a degraded mirror shown as RAID 1. A lone RAID 0 or SPAN member is
  // broken and shown as JBOD. A lone JBOD disk is neither degraded nor broken.
  for (const Case c : {Case{kModeRaid1, 1, 0, kModeRaid1, 465}, Case{kModeRaid0, 0, 1, kModeJbod, 0},
                       Case{kModeSpanWritten, 0, 1, kModeJbod, 0}, Case{kModeJbod, 0, 0, kModeJbod, 0}}) {
    SCOPED_TRACE(c.mode);
    // The JBOD case writes a mirror configuration first, so the sector is valid, and then
    // overwrites only its mode byte.
    DeviceRecord r = ConfiguredMirror(c.mode == kModeJbod ? kModeRaid1 : c.mode);
    SetMode(r.Sectors[0], c.mode);
    // 976773120 sectors: 465 GB from the sector, whatever the bridge would say.
    r.Sectors[0].SetArraySize(976773120);
    // Port, sector, DiskCount and BothDisksPresent are all cleared together, so the record
    // describes one disk consistently.
    testing::ClearPort(r, 1);
    r.Sectors[1] = RaidInfoSector{};
    r.DiskCount = 1;
    r.BothDisksPresent = 0;
    Capacity capacity;
    // The bridge is made to answer 100, so the expected 465 proves that a lone mirror's capacity
    // is taken from its sector.
    capacity.gb = 100;
    EvaluateRaidState(r, false, capacity.Rule());
    EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch, 0);
    EXPECT_EQ(r.Degraded, c.degraded);
    EXPECT_EQ(r.Broken, c.broken);
    EXPECT_EQ(r.Mode, c.shownMode);
    if (c.mode == kModeRaid1) {
      EXPECT_EQ(r.ArrayCapacityGB, c.capacityGB);
    }
  }
}

// The capacity is the bridge's to tell: evaluation asks once, with the Over 2TB flag of
// the sector that gave the mode, and not at all while the position is hot-swapped.
TEST(EvaluateRaidState, AsksForTheCapacityWithTheSectorsOver2TBFlag) {
  struct Case {
    int over2TB;
    bool hotSwapped;
    std::vector<int> asked;
    std::int32_t capacityGB;
    int mode;
  };
  // Each flag value is asked for exactly once. A hot-swapped position asks nothing, leaves the
  // capacity at 0 and shows JBOD.
  for (const Case& c : {Case{0, false, {0}, 465, kModeRaid1}, Case{1, false, {1}, 465, kModeRaid1},
                        Case{1, true, {}, 0, kModeJbod}}) {
    SCOPED_TRACE(std::to_string(c.over2TB) + (c.hotSwapped ? " hot-swapped" : ""));
    DeviceRecord r = testing::TwoDiskRecord(k500GBSectors, k500GBSectors);
    // The third argument sets the Over 2TB flag in the written sectors, and the test expects that
    // flag to be passed on to the rule.
    testing::PutConfiguration(r, kModeRaid1, c.over2TB);
    Capacity capacity;
    EvaluateRaidState(r, c.hotSwapped, capacity.Rule());
    EXPECT_EQ(capacity.asked, c.asked);
    EXPECT_EQ(r.ArrayCapacityGB, c.capacityGB);
    EXPECT_EQ(r.Mode, c.mode);
  }
}

class StampSurvivingMembersTest : public ::testing::Test {
 protected:
  // Pinning the clock to 2011-05-06 07:08:09 makes every stamp written in these tests read
  // "20110506070809"; the destructor passes an empty function to SetLocalClock after each test.
  StampSurvivingMembersTest() { SetLocalClock([] { return testing::ClockAt(2011, 5, 6, 7, 8, 9); }); }
  ~StampSurvivingMembersTest() override { SetLocalClock({}); }

  // A mirror whose disk 2 lost its sector: one valid sector, degraded.
  static DeviceRecord HalfConfiguredMirror() {
    // The EXPECTs here check the precondition that both tests rely on: exactly one valid sector
    // and a degraded record.
    DeviceRecord r = ConfiguredMirror();
    Invalidate(r.Sectors[1]);
    Capacity capacity;
    EvaluateRaidState(r, false, capacity.Rule());
    EXPECT_EQ(r.Degraded, 1);
    EXPECT_EQ(r.ValidSectorCount, 1);
    return r;
  }
};

TEST_F(StampSurvivingMembersTest, SurvivorGetsNewStampAndNoPartnerButOnlyItIsToBeWritten) {
  DeviceRecord r = HalfConfiguredMirror();
  // Only port 0 is returned for writing. The 60 partner bytes are zeroed, the mode is kept, and
  // sector 1 gets the stamp in memory but stays invalid.
  EXPECT_EQ(StampSurvivingMembers(r), std::vector<int>{0});
  EXPECT_EQ(testing::StampText(r.Sectors[0]), "20110506070809");
  EXPECT_TRUE(testing::AllZero(r.Sectors[0].bytes + sector::kPartnerSerial, 60));
  EXPECT_EQ(r.Sectors[0].RaidMode(), kModeRaid1);
  // Disk 2 holds no configuration: only memory carries the stamp.
  EXPECT_EQ(testing::StampText(r.Sectors[1]), "20110506070809");
  EXPECT_EQ(r.Sectors[1].Valid(), 0);
}

TEST_F(StampSurvivingMembersTest, TwoValidSectorsOrAnUnreadDiskAreLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(DeviceRecord&)> prepare;
  };
  const Case cases[] = {
      {"two valid sectors whose stamps differ",
       [](DeviceRecord& r) {
         r = ConfiguredMirror();
         OtherStamp(r.Sectors[1]);
         Capacity capacity;
         EvaluateRaidState(r, false, capacity.Rule());
       }},
      // An unread disk may be a healthy partner: its survivor is no lone member.
      {"disk 2 could not be read",
       [](DeviceRecord& r) {
         r = HalfConfiguredMirror();
         r.DiskReadFailed[1] = 1;
       }},
  };
  // The ASSERT rules out a healthy record as the reason for the empty result. The memcmp then
  // checks that no byte of either sector changed, stamps included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRecord r;
    c.prepare(r);
    ASSERT_EQ(r.Degraded, 1);
    const DeviceRecord before = r;
    EXPECT_TRUE(StampSurvivingMembers(r).empty());
    EXPECT_EQ(std::memcmp(before.Sectors.data(), r.Sectors.data(), sizeof r.Sectors), 0);
  }
}

}  // namespace
}  // namespace duomark
