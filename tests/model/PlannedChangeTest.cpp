// What an operation says it changes, what it looks for once the enclosure is back, and
// which disk holds the latest data.
#include <gtest/gtest.h>

#include "model/PlannedChange.h"
#include "model/RebuildRules.h"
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

}  // namespace
}  // namespace duomark
