// The status update of one enclosure over the recording fake: what the snapshot says of
// its disks, its array, what is allowed and what to warn of, and what it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/ApplyRules.h"
#include "session/Session.h"
#include "tests/support/LogicFixture.h"
#include "tests/support/ScriptedQuestions.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

// Runs the session over the recording bridge of LogicTest. Tests arrange the fake disks first and
// then discover, because the session is built only on first use.
class SettleTest : public testing::LogicTest {
 protected:
  // A status update asks nothing.
  ~SettleTest() override { EXPECT_TRUE(questions.asked.empty()); }

  // The session, opened on first use with the texts as the test left them.
  Session& Open() {
    if (!session_) session_.emplace(texts, questions);
    return *session_;
  }
  // A discovery through the session; the key of the first enclosure it lists.
  std::string Refresh() {
    const std::vector<Enclosure>& listed = Open().Refresh();
    EXPECT_FALSE(listed.empty());
    // When nothing is listed, the expectation fails and the key is empty, which later lookups do
    // not match.
    return listed.empty() ? std::string() : listed[0].key;
  }
  // choices carry the apply choice and over2TB, which feed allowed.apply. Writes::None makes the
  // update read-only.
  StatusSnapshot Show(const std::string& key, StatusChoices choices = {}, Writes writes = Writes::Allowed) {
    const auto state = Open().Settle(key, choices, writes);
    EXPECT_TRUE(state.has_value());
    return state ? state->display : StatusSnapshot{};
  }
  DeviceRecord Held(const std::string& key) {
    const std::optional<DeviceRecord> record = Open().RecordOf(key);
    EXPECT_TRUE(record.has_value());
    return record.value_or(DeviceRecord{});
  }

  // Two disks of k500GBSectors on kUsbPath; Configure then decides the mode written to their
  // sectors.
  fake::FakeEnclosure& Mirror() { return AddBox(kUsbPath, k500GBSectors, k500GBSectors); }
  static void Mark(fake::FakeEnclosure& box, int port) {
    // This assigns the whole mark byte. The marked port is shown as the rebuild's source and the
    // other as its target.
    DiskSector(box, port)[sector::kRebuildMark] = sector::kRebuildMarkBit;
  }

  testing::ScriptedQuestions questions;

 private:
  std::optional<Session> session_;
};

TEST_F(SettleTest, HealthyMirrorShowsOneBarAndWatchesForHotSwap) {
  Mirror();
  Configure(kModeRaid1);
  const std::string key = Refresh();
  // Calls are cleared after discovery, so only the update's commands are checked below.
  bridge.ClearCalls();
  const StatusSnapshot v = Show(key);

  EXPECT_TRUE(v.array.mode.shown);
  EXPECT_EQ(v.array.mode.text, "RAID 1");
  EXPECT_FALSE(v.array.diskModes[0].shown);
  EXPECT_FALSE(v.array.diskModes[1].shown);
  EXPECT_TRUE(v.array.capacity[0].shown);
  // A healthy mirror shows one bar with the array's size. The second bar and the per-disk mode
  // lines stay hidden.
  EXPECT_EQ(v.array.capacity[0].text, "465 GB");
  EXPECT_FALSE(v.array.capacity[1].shown);
  EXPECT_FALSE(v.allowed.includeMbr);
  EXPECT_TRUE(v.allowed.deleteArray);
  EXPECT_FALSE(v.disks[0].deleteAllowed);
  EXPECT_FALSE(v.disks[1].deleteAllowed);
  EXPECT_TRUE(v.watchHotSwap);
  EXPECT_FALSE(v.rebuilding);
  EXPECT_FALSE(v.showRebuildPage);
  EXPECT_FALSE(v.degradeWarning);
  EXPECT_TRUE(v.allowed.apply);
  // A rebuild entry exists, but neither direction is offered while both members are sound.
  ASSERT_TRUE(v.allowed.rebuild.has_value());
  EXPECT_FALSE(v.allowed.rebuild->aToB);
  EXPECT_FALSE(v.allowed.rebuild->bToA);
  EXPECT_TRUE(v.allowed.rebuildPage);

  const DiskStatus& d0 = v.disks[0];
  EXPECT_TRUE(d0.present);
  EXPECT_FALSE(d0.readError);
  EXPECT_EQ(d0.model, "MODEL ALPHA");
  EXPECT_EQ(d0.serial, "SERIAL-A0001");
  EXPECT_EQ(d0.modeText, "RAID 1");
  EXPECT_EQ(d0.sizeText, "465 GB");
  EXPECT_EQ(d0.sectorModeName, "RAID 1");
  EXPECT_FALSE(d0.ageText.has_value());
  EXPECT_EQ(v.disks[1].model, "MODEL BETA");
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
}

TEST_F(SettleTest, MirrorWithSecondDiskMissingFromTheStartIsDegradedAndRestamped) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // Disk 2 is gone before discovery, so the session never sees it. That is why no hot-swap flag
  // and no rebuild page follow.
  box.disks[1].reset();
  const std::string key = Refresh();
  // The clock is set after discovery and before the update, so the survivor's stamp reads
  // 20120102030405.
  SetClock(testing::ClockAt(2012, 1, 2, 3, 4, 5));
  bridge.ClearCalls();
  const StatusSnapshot v = Show(key);

  EXPECT_FALSE(v.showRebuildPage);
  EXPECT_FALSE(v.disks[0].ageText.has_value());
  EXPECT_FALSE(v.disks[1].ageText.has_value());
  EXPECT_EQ(v.disks[0].modeText, "RAID 1 (Degrade)");
  EXPECT_FALSE(v.array.mode.shown);
  EXPECT_TRUE(v.array.diskModes[0].shown);
  EXPECT_EQ(v.array.diskModes[0].text, "RAID 1 (Degrade)");
  EXPECT_FALSE(v.array.diskModes[1].shown);
  EXPECT_TRUE(v.array.capacity[0].shown);
  EXPECT_EQ(v.array.capacity[0].text, "465 GB");  // from the sector's array size
  EXPECT_FALSE(v.array.capacity[1].shown);
  EXPECT_TRUE(v.degradeWarning);
  EXPECT_TRUE(v.allowed.includeMbr);
  EXPECT_TRUE(v.watchHotSwap);
  EXPECT_TRUE(v.disks[0].deleteAllowed);
  EXPECT_FALSE(v.disks[1].present);
  EXPECT_EQ(v.disks[1].model, "");
  EXPECT_EQ(v.disks[1].sectorModeName, "");
  EXPECT_FALSE(v.allowed.apply);  // RAID 1 needs both disks
  EXPECT_FALSE(v.allowed.rebuild.has_value());
  // The single sector write is disk 1's new stamp.
  EXPECT_EQ(bridge.Commands(CommandKind::SectorWrite).size(), 1u);
  EXPECT_EQ(testing::StampText(DiskSector(box, 0)), "20120102030405");
}

// The hot-swap check flags the position and rediscovers; the flag holds the mode until
// the next status update settles the mirror and clears it.
TEST_F(SettleTest, HotSwappedMirrorSwitchesToRebuildPageWithOldAndNew) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  const std::string key = Refresh();
  ASSERT_TRUE(Show(key).watchHotSwap);
  box.disks[1].reset();
  const HotSwapOutcome swap = Open().CheckHotSwap(key);
  ASSERT_TRUE(swap.changed);
  EXPECT_EQ(swap.port, 1);
  EXPECT_FALSE(swap.present);
  // The check's rediscovery found only one disk, and that disk is held as JBOD until the next
  // update.
  ASSERT_EQ(Held(key).Mode, kModeJbod);

  // This update uses the hot-swap flag to resolve the record back to RAID 1.
  const StatusSnapshot v = Show(key);
  EXPECT_TRUE(v.showRebuildPage);
  EXPECT_EQ(Held(key).Mode, kModeRaid1);
  EXPECT_EQ(v.disks[0].ageText, "Old");  // the disk that stayed has the later stamp
  EXPECT_EQ(v.disks[1].ageText, "New");
  EXPECT_EQ(v.disks[0].modeText, "RAID 1 (Degrade)");
  EXPECT_TRUE(v.degradeWarning);
  EXPECT_TRUE(v.watchHotSwap);
  EXPECT_FALSE(Show(key).showRebuildPage) << "the flag was cleared";
}

TEST_F(SettleTest, RebuildingMirrorAnnotatesSourceAndTargetAndIsFollowed) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  Mark(box, 1);
  const std::string key = Refresh();
  const StatusSnapshot v = Show(key);

  EXPECT_EQ(v.disks[0].modeText, "RAID 1(Target)");
  EXPECT_EQ(v.disks[1].modeText, "RAID 1(Source)");
  EXPECT_EQ(v.array.mode.text, "RAID 1(Rebuilding)");
  EXPECT_TRUE(v.rebuilding);
  EXPECT_TRUE(v.showRebuildPage);
  // The hot-swap watch is off while a rebuild runs.
  EXPECT_FALSE(v.watchHotSwap);
  EXPECT_TRUE(v.disks[0].deleteAllowed);  // kept from the presence rule
}

// A failed progress query says nothing of the rebuild, yet the session forgot what it had
// followed: past 95 %, the bridge's maximum of 0 at the end then read as a rebuild not
// started yet, and a watch that polls on never saw the end.
TEST_F(SettleTest, AFailedProgressQueryKeepsWhatWasFollowedOfTheRebuild) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  Mark(box, 1);
  const std::string key = Refresh();
  ASSERT_TRUE(Show(key).rebuilding);
  // 970 of 1000 gives 97 percent.
  box.rebuildMaxLba = 1000;
  box.rebuildCurrentLba = 970;
  EXPECT_EQ(Open().Poll(key).poll.percent, 97);
  // Only the next progress query fails; later ones reach the box again.
  bridge.Queue(CommandKind::RebuildProgress, fake::Reply::Fail());
  EXPECT_TRUE(Open().Poll(key).poll.failed);
  // Both counts at zero are what the bridge reports once the rebuild has ended.
  box.rebuildMaxLba = 0;
  box.rebuildCurrentLba = 0;
  const PollOutcome end = Open().Poll(key);
  EXPECT_TRUE(end.poll.finished);
  EXPECT_TRUE(end.refreshed);
}

TEST_F(SettleTest, LargeSingleDiskBarIsCappedWithoutOver2TB) {
  struct Case {
    bool jbodSector;
    const char* bar;
  };
  // With no JBOD sector, the single 3 TB disk's bar is capped at 2048 GB. With one, it shows 2794
  // GB and the array may be deleted.
  for (const Case c : {Case{false, "2048 GB"}, Case{true, "2794 GB"}}) {
    auto& box = AddBox(kUsbPath, testing::k3TBSectors, 0);
    if (c.jbodSector) {
      // The minimal JBOD sector is copied over the disk's sector before discovery reads it.
      const auto jbod = MinimalJbodSector();
      std::copy(jbod.begin(), jbod.end(), DiskSector(box, 0).begin());
    }
    const std::string key = Refresh();
    const StatusSnapshot v = Show(key);
    EXPECT_EQ(v.array.mode.text, "JBOD");
    EXPECT_TRUE(v.array.capacity[0].shown);
    EXPECT_EQ(v.array.capacity[0].text, c.bar);
    EXPECT_FALSE(v.array.capacity[1].shown);
    EXPECT_EQ(v.allowed.deleteArray, c.jbodSector);
    EXPECT_EQ(v.disks[0].modeText, c.jbodSector ? "JBOD" : "Not Config.");
    EXPECT_EQ(v.disks[0].sectorModeName, c.jbodSector ? "JBOD" : "Not Config.");
  }
}

TEST_F(SettleTest, NotConfiguredDiskUsesTheLocalisedWordOnlyInItsOwnMode) {
  AddBox(kUsbPath, k500GBSectors, 0);
  // The texts are changed before the first Refresh, because Open builds the session from the texts
  // on first use.
  texts.szNotConfig = "Nicht konfiguriert";
  const std::string key = Refresh();
  const StatusSnapshot v = Show(key);
  EXPECT_EQ(v.disks[0].modeText, "Nicht konfiguriert");
  // sectorModeName stays in English; only modeText uses the localised word.
  EXPECT_EQ(v.disks[0].sectorModeName, "Not Config.");
}

TEST_F(SettleTest, Raid0WithOneDiskMissingIsBrokenAndShownAsJbod) {
  auto& box = Mirror();
  Configure(kModeRaid0);
  box.disks[1].reset();
  const std::string key = Refresh();
  const StatusSnapshot v = Show(key);
  // A stripe with one disk missing is held as JBOD, while the surviving disk's own line says it is
  // broken.
  EXPECT_EQ(Held(key).Mode, kModeJbod);
  EXPECT_EQ(v.disks[0].modeText, "RAID 0 (Broken)");
  EXPECT_TRUE(v.array.mode.shown);
  EXPECT_EQ(v.array.mode.text, "JBOD");
  EXPECT_FALSE(v.array.diskModes[0].shown);
  EXPECT_FALSE(v.degradeWarning);
  EXPECT_FALSE(v.watchHotSwap);
  EXPECT_EQ(v.array.capacity[0].text, "931 GB");  // the sector's array size of both disks
}

TEST_F(SettleTest, ModeMismatchShowsEachDiskWithItsOwnAnnotation) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // Disk 1 says RAID 0 and disk 2 says RAID 1. The record resolves this as a degraded mirror.
  DiskSector(box, 0)[sector::kRaidMode] = kModeRaid0;
  const std::string key = Refresh();
  bridge.ClearCalls();
  const StatusSnapshot v = Show(key);
  EXPECT_TRUE(v.showRebuildPage);
  EXPECT_EQ(Held(key).Mode, kModeRaid1);  // resolved: a degraded mirror
  EXPECT_FALSE(v.array.mode.shown);
  EXPECT_EQ(v.array.diskModes[0].text, "RAID 0 (Broken)");
  EXPECT_EQ(v.array.diskModes[1].text, "RAID 1 (Degrade)");
  EXPECT_EQ(v.array.capacity[0].text, "465 GB");
  // Each disk gets its own mode line and its own bar.
  EXPECT_TRUE(v.array.capacity[1].shown);
  EXPECT_TRUE(v.degradeWarning);
  // Both sectors are valid, so nothing is stamped.
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
}

TEST_F(SettleTest, SpanAllowsNoSingleDiskDelete) {
  // The bridge exports 1953480768 sectors, and × 512 bytes / 2^30 ≈ 931.5, which the bar shows as
  // 931 GB.
  Mirror().capacityLastLba = 1953480768 - 1;
  Configure(kModeSpanWritten);
  const std::string key = Refresh();
  const StatusSnapshot v = Show(key);
  EXPECT_EQ(v.array.mode.text, "SPAN");
  EXPECT_EQ(v.array.capacity[0].text, "931 GB");  // the volume the bridge exports
  EXPECT_FALSE(v.disks[0].deleteAllowed);
  EXPECT_FALSE(v.disks[1].deleteAllowed);
  EXPECT_TRUE(v.allowed.includeMbr);
  EXPECT_FALSE(v.allowed.rebuildPage);
}

TEST_F(SettleTest, UnknownModeByteShowsAClearNameAndNeverIndexesPastTheTable) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // Mode byte 200 is not a known mode. The record keeps it as read, and every text shows Unknown.
  DiskSector(box, 0)[sector::kRaidMode] = 200;
  DiskSector(box, 1)[sector::kRaidMode] = 200;
  const std::string key = Refresh();
  ASSERT_EQ(Held(key).Mode, 200);
  const StatusSnapshot v = Show(key);
  EXPECT_EQ(v.disks[0].modeText, "Unknown");
  EXPECT_EQ(v.disks[1].sectorModeName, "Unknown");
  EXPECT_EQ(v.array.mode.text, "Unknown");
  EXPECT_TRUE(v.array.capacity[0].shown);
  EXPECT_TRUE(v.array.capacity[1].shown);
}

// A read-only look shows what the disks hold: no write, and not even the in-memory
// sector gets a stamp.
TEST_F(SettleTest, ReadOnlyUpdateOfADegradedMirrorStampsAndWritesNothing) {
  struct Case {
    const char* name;
    bool disk2Present;
  };
  // These are two ways to be a degraded mirror: the disk is missing, or it is present with a
  // zeroed sector.
  for (const Case c : {Case{"disk 2 missing", false}, Case{"disk 2 lost its sector", true}}) {
    SCOPED_TRACE(c.name);
    auto& box = Mirror();
    Configure(kModeRaid1);
    if (c.disk2Present) {
      DiskSector(box, 1).fill(0);
    } else {
      box.disks[1].reset();
    }
    const std::string key = Refresh();
    // The clock is set after discovery, so any stamp taken in this update would differ from what
    // the disk holds.
    SetClock(testing::ClockAt(2011, 5, 6, 7, 8, 9));
    // Copies of the disk's bytes and of the held sector, taken before the update, so both can be
    // compared after it.
    const auto before = DiskSector(box, 0);
    const RaidInfoSector inMemory = Held(key).Sectors[0];
    bridge.ClearCalls();
    const StatusSnapshot v = Show(key, {}, Writes::None);
    EXPECT_TRUE(v.degradeWarning);
    EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
    EXPECT_TRUE(bridge.Commands(CommandKind::Flush).empty());
    EXPECT_EQ(DiskSector(box, 0), before);
    EXPECT_EQ(std::memcmp(Held(key).Sectors[0].bytes, inMemory.bytes, sizeof inMemory.bytes), 0);
    SetClock(testing::ClockAt(2010, 4, 20, 12, 0, 0));
  }
}

TEST_F(SettleTest, EachEnclosureByItsKeyWithTheApplyRule) {
  // Two enclosures under different keys: the first has two disks, the second only one.
  AddBox("usb\\vid_1e4e&pid_0001\\FIRST", k500GBSectors, k500GBSectors);
  AddBox("usb\\vid_1e4e&pid_0002\\SECOND", k500GBSectors, 0);
  const std::vector<Enclosure> listed = Open().Refresh();
  ASSERT_EQ(listed.size(), 2u);
  struct Case {
    int index, choice;
    bool over2TB, allowed;
  };
  // Each case is an index into the listing, an apply choice, over2TB and the expected rule. A
  // single disk allows only choice kJbodChoice, and only with over2TB, while two disks allow RAID
  // 0 but not JBOD without over2TB.
  const Case cases[] = {
      {0, 0, false, true}, {1, 0, false, false}, {1, 1, true, false},
      {1, kJbodChoice, false, false}, {1, kJbodChoice, true, true}, {0, kJbodChoice, false, false},
  };
  for (const Case& c : cases) {
    const std::string& key = listed[static_cast<std::size_t>(c.index)].key;
    const StatusSnapshot v = Show(key, {c.choice, c.over2TB});
    EXPECT_EQ(v.allowed.apply, c.allowed) << c.index << " " << c.choice;
    ASSERT_TRUE(Open().Shown(key).has_value());
    // Shown returns the last snapshot without settling again, so the rule stays until the next
    // discovery.
    EXPECT_EQ(Open().Shown(key)->display.allowed.apply, c.allowed) << "kept until the next discovery";
  }
  // A key that was never listed gets no status.
  EXPECT_FALSE(Open().Settle("usb\\vid_1e4e&pid_0003\\THIRD").has_value()) << "not attached";
}

TEST_F(SettleTest, NoEnclosureGivesNoStatus) {
  EXPECT_TRUE(Open().Refresh().empty());
  // With nothing attached, neither Settle nor Shown returns a status for any key.
  EXPECT_FALSE(Open().Settle(testing::kUsbPath).has_value());
  EXPECT_FALSE(Open().Shown(testing::kUsbPath).has_value());
}

}  // namespace
}  // namespace duomark
