// What an operation says it changes, what it looks for once the enclosure is back, and
// which disk holds the latest data.
#include <gtest/gtest.h>

#include "model/PlannedChange.h"
#include "model/RebuildRules.h"
#include "protocol/RaidInfoSector.h"

#include <cstring>
#include "tests/support/RecordData.h"

namespace duomark {
namespace {

using testing::PutConfiguration;
using testing::TwoDiskRecord;

constexpr std::uint64_t k500GB = 976773168;

DeviceRecord Pair(int mode, const char* stamp0 = "20150607080910", const char* stamp1 = "20150607080910") {
  DeviceRecord record = TwoDiskRecord(k500GB, k500GB);
  std::strcpy(record.SerialText, "EMU1");
  PutConfiguration(record, mode);
  SetTimeStamp(record.Sectors[0], stamp0);
  SetTimeStamp(record.Sectors[1], stamp1);
  record.Mode = mode;
  return record;
}

TEST(PlannedChange, SaysWhatChangesAndWhoseDataIsLost) {
  DeviceRecord mirror = Pair(kModeRaid1);
  DeviceRecord stripe = Pair(kModeRaid0);
  DeviceRecord lone = Pair(kModeRaid1);
  lone.Ports[1].Present = false;
  struct Case {
    const char* name;
    PlannedChange change;
    const char* text;
  };
  const Case cases[] = {
      {"stripe a mirror", PlanApply(mirror, kModeRaid0, false),
       "RAID 1 -> RAID 0; the data on disk 1 and disk 2 is lost"},
      // Each disk of a mirror keeps a whole copy: its boot area is not wiped.
      {"mirror to JBOD", PlanApply(mirror, kModeJbod, true), "RAID 1 -> JBOD; no disk's data is lost"},
      {"JBOD without Over 2TB", PlanApply(stripe, kModeJbod, false),
       "RAID 0 -> JBOD (unconfigured disks); the data on disk 1 and disk 2 is lost"},
      {"delete a mirror", PlanDeleteArray(mirror, false), "RAID 1 -> no array; no disk's data is lost"},
      {"delete a mirror and LBA 0", PlanDeleteArray(mirror, true),
       "RAID 1 -> no array; the data on disk 1 and disk 2 is lost"},
      {"delete a stripe", PlanDeleteArray(stripe, false), "RAID 0 -> no array; the data on disk 1 and disk 2 is lost"},
      {"delete a lone member", PlanDeleteArray(lone, false), "RAID 1 -> no array; no disk's data is lost"},
      {"delete one disk", PlanDeleteDisk(stripe, 1, false),
       "the RAID information of disk 2 is deleted (RAID 0 -> no array on disk 2); the data on disk 2 is lost"},
      {"rebuild from disk 2", PlanRebuild(mirror, 1), "RAID 1 rebuilt from disk 2 onto disk 1; the data on disk 1 is lost"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeChange(c.change), c.text) << c.name;
    EXPECT_EQ(c.change.serial, "EMU1") << c.name;
  }
  EXPECT_EQ(PlanDeleteArray(lone, false).written, (std::array<bool, 2>{true, false}));
}

TEST(PlannedChange, TheEnclosureBackIsComparedWithWhatWasWritten) {
  const DeviceRecord mirror = Pair(kModeRaid1);
  const DeviceRecord stripe = Pair(kModeRaid0);
  DeviceRecord blank = TwoDiskRecord(k500GB, k500GB);
  DeviceRecord halfBlank = stripe;
  halfBlank.Sectors[1].bytes[sector::kValid] = 0;
  DeviceRecord unread = stripe;
  unread.DiskReadFailed[1] = true;
  DeviceRecord pulled = stripe;
  pulled.Ports[1].Present = false;
  DeviceRecord marked = mirror;
  marked.Sectors[1].bytes[sector::kRebuildMark] = sector::kRebuildMarkBit;
  DeviceRecord rebuilding = mirror;
  rebuilding.RebuildActive = true;
  DeviceRecord span = Pair(kModeSpan);
  span.Sectors[0].bytes[sector::kRaidMode] = kModeSpanWritten;

  const PlannedChange toStripe = PlanApply(mirror, kModeRaid0, false);
  const PlannedChange toSpan = PlanApply(mirror, kModeSpan, false);
  const PlannedChange deleted = PlanDeleteArray(stripe, false);
  const PlannedChange rebuild = PlanRebuild(mirror, 1);
  struct Case {
    const char* name;
    const DeviceRecord& after;
    const PlannedChange& change;
    std::optional<std::string> mismatch;
  };
  const Case cases[] = {
      {"stripe taken", stripe, toStripe, std::nullopt},
      {"still a mirror", mirror, toStripe, "disk 1 holds RAID 1, disk 2 holds RAID 1; RAID 0 was written to disk 1 and disk 2"},
      {"one member lost it", halfBlank, toStripe,
       "disk 1 holds RAID 0, disk 2 holds no RAID information; RAID 0 was written to disk 1 and disk 2"},
      {"one member unread", unread, toStripe,
       "disk 1 holds RAID 0, disk 2 could not be read; RAID 0 was written to disk 1 and disk 2"},
      {"one member gone", pulled, toStripe,
       "disk 1 holds RAID 0, disk 2 is not there; RAID 0 was written to disk 1 and disk 2"},
      // Both SPAN codes are a SPAN: the firmware marks a written one.
      {"span either code", span, toSpan, std::nullopt},
      {"deleted", blank, deleted, std::nullopt},
      {"not deleted", stripe, deleted,
       "disk 1 holds RAID 0, disk 2 holds RAID 0; no RAID information was written to disk 1 and disk 2"},
      {"rebuild marked", marked, rebuild, std::nullopt},
      {"rebuild running", rebuilding, rebuild, std::nullopt},
      {"rebuild not taken", mirror, rebuild,
       "no rebuild is running and disk 2 carries no rebuild mark; disk 1 holds RAID 1, disk 2 holds RAID 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(WrittenMismatch(c.after, c.change), c.mismatch) << c.name;
}

TEST(LatestData, TheLaterStampHoldsTheNewerDataAndAnOlderSourceIsAskedAbout) {
  struct Case {
    const char* name;
    DeviceRecord record;
    std::array<bool, 2> latest;
    bool olderFrom1, olderFrom2;
  };
  DeviceRecord unread = Pair(kModeRaid1, "20160101000001", "20150607080910");
  unread.DiskReadFailed[0] = true;
  DeviceRecord garbage = Pair(kModeRaid1, "20160101000001", "2015060708091x");
  const Case cases[] = {
      {"equal stamps", Pair(kModeRaid1), {true, true}, false, false},
      {"disk 1 later", Pair(kModeRaid1, "20160101000001", "20150607080910"), {true, false}, false, true},
      {"disk 2 later", Pair(kModeRaid1, "20150607080910", "20160101000001"), {false, true}, true, false},
      // A disk that could not be read, or a stamp that is no time, is not compared.
      {"disk 1 unread", unread, {false, true}, false, false},
      {"disk 2 stamp not digits", garbage, {true, false}, false, false},
      {"no members", TwoDiskRecord(k500GB, k500GB), {false, false}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LatestDataOf(c.record).latest, c.latest) << c.name;
    EXPECT_EQ(SourceOlderThanTarget(c.record, 0).older, c.olderFrom1) << c.name;
    EXPECT_EQ(SourceOlderThanTarget(c.record, 1).older, c.olderFrom2) << c.name;
  }
  Texts texts;
  texts.OlderSourceMsg = "%1 %2 %3 %4 %1%";
  EXPECT_EQ(OlderSourceQuestion(Pair(kModeRaid1, "20160101000001", "20150607080910"), 1, texts),
            "2 1 2015-06-07 08:09:10 %4 2%");
}

// The stamps are local times without a zone: a mirror made in one zone and left alone in
// another can stamp its survivor "earlier" than its partner. The survivor forgot its
// partner when it was stamped; the half that was away still names it.
TEST(LatestData, TheHalfThatForgotItsPartnerStayedWhateverTheStamps) {
  // Stamped alone with the stamp it had: only the partner fields change.
  const auto forget = [](DeviceRecord record, int port) {
    RaidInfoSector& sec = record.Sectors[static_cast<std::size_t>(port)];
    const std::string stamp(reinterpret_cast<const char*>(sec.TimeStamp()), 14);
    StampAsLoneMember(sec, stamp.c_str());
    return record;
  };
  DeviceRecord newcomer = Pair(kModeRaid1, "20261217173000", "20261218070000");
  std::memset(newcomer.Sectors[1].bytes, 0, sizeof newcomer.Sectors[1].bytes);
  struct Case {
    const char* name;
    DeviceRecord record;
    MemberAge age0;
    bool byStamp;
    bool olderFrom1, olderFrom2;
  };
  const Case cases[] = {
      // Disk 1 stayed and was stamped in New York after the mirror was made in Tokyo.
      {"survivor stamped earlier", forget(Pair(kModeRaid1, "20261217173000", "20261218070000"), 0), MemberAge::Stayed,
       false, false, true},
      {"survivor stamped later", forget(Pair(kModeRaid1, "20261218070000", "20261217173000"), 0), MemberAge::Stayed,
       false, false, true},
      {"disk 2 stayed", forget(Pair(kModeRaid1, "20261218070000", "20261217173000"), 1), MemberAge::Returned, false,
       true, false},
      // Both forgot (each was left alone once) or neither did: only the stamps can tell.
      {"both forgot", forget(forget(Pair(kModeRaid1, "20261218070000", "20261217173000"), 0), 1), MemberAge::Stayed,
       true, false, true},
      {"neither forgot", Pair(kModeRaid1, "20261217173000", "20261218070000"), MemberAge::Returned, true, true, false},
      // A disk without any configuration beside a member is a newcomer.
      {"blank newcomer", newcomer, MemberAge::Stayed, false, false, false},
  };
  for (const Case& c : cases) {
    const MemberAges ages = AgesOf(c.record);
    EXPECT_EQ(ages.age[0], c.age0) << c.name;
    EXPECT_EQ(ages.byStamp, c.byStamp) << c.name;
    const LatestData latest = LatestDataOf(c.record);
    EXPECT_EQ(latest.latest[0], c.age0 == MemberAge::Stayed) << c.name;
    EXPECT_EQ(latest.byStamp, c.byStamp) << c.name;
    EXPECT_EQ(SourceOlderThanTarget(c.record, 0).older, c.olderFrom1) << c.name;
    EXPECT_EQ(SourceOlderThanTarget(c.record, 1).older, c.olderFrom2) << c.name;
  }
  // Asked in plain words where the sign tells, and by the stamps only where it does not.
  Texts texts;
  EXPECT_EQ(OlderSourceQuestion(cases[0].record, 1, texts),
            "Disk 2 was away while disk 1 ran on its own: disk 1 holds the newer data. Copying disk 2 replaces it. "
            "Continue?");
  EXPECT_EQ(OlderSourceQuestion(cases[4].record, 0, texts),
            "By their time stamps, disk 1 holds older data than disk 2: it was last written on 2026-12-17 17:30:00. "
            "Copying it replaces the newer data on disk 2. Continue?");
}

// A rebuild fast enough to end before its enclosure is looked at again is a success, not
// "came back without the change"; its end (the firmware's rebuild state) is then cleared.
TEST(PlannedChange, ARebuildThatEndedUnfollowedHolds) {
  DeviceRecord mirror = Pair(kModeRaid1, "20150607080910", "20150607080910");
  const PlannedChange rebuild = [&] {
    PlannedChange change = PlanRebuild(mirror, 0);
    change.stamp = "20150607080910";
    return change;
  }();
  DeviceRecord done = mirror;
  done.Sectors[0].bytes[sector::kRebuildState] = 2;  // as the firmware leaves the source
  DeviceRecord otherStamp = Pair(kModeRaid1, "20150607080911", "20150607080911");
  DeviceRecord degraded = done;
  degraded.Degraded = true;
  EXPECT_EQ(WrittenMismatch(done, rebuild), std::nullopt);
  EXPECT_TRUE(RebuildEndedUnfollowed(done, rebuild));
  EXPECT_FALSE(RebuildEndedUnfollowed(mirror, rebuild)) << "nothing left to clear";
  EXPECT_NE(WrittenMismatch(otherStamp, rebuild), std::nullopt) << "another write's mirror";
  EXPECT_FALSE(RebuildEndedUnfollowed(otherStamp, rebuild));
  EXPECT_NE(WrittenMismatch(degraded, rebuild), std::nullopt);
}

}  // namespace
}  // namespace duomark
