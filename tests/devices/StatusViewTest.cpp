// The status update as data, for the display cases of the status panel.
#include <gtest/gtest.h>

#include "devices/StatusView.h"
#include "raid/Apply.h"
#include "tests/devices/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

class StatusViewTest : public testing::LogicTest {
 protected:
  // A missing view fails the expectation and yields a default view, so later checks fail instead
  // of reading an empty optional; writeSectors defaults to allowing the survivor restamp.
  StatusView Show(int index = 0, StatusChoices choices = {}, bool writeSectors = true) {
    const auto view = RunStatusUpdate(*table, index, choices, texts, writeSectors);
    EXPECT_TRUE(view.has_value());
    return view.value_or(StatusView{});
  }
  fake::FakeEnclosure& Mirror() { return AddBox(kUsbPath, k500GBSectors, k500GBSectors); }
  // Sets the rebuild mark on that port's configuration sector, which makes the disk the rebuild
  // source.
  static void Mark(fake::FakeEnclosure& box, int port) {
    DiskSector(box, port)[sector::kRebuildMark] = sector::kRebuildMarkBit;
  }
};

TEST_F(StatusViewTest, HealthyMirrorShowsOneBarAndWatchesForHotSwap) {
  Mirror();
  Configure(kModeRaid1);
  // Cleared so the final check sees only writes made by Show.
  bridge.ClearCalls();
  const StatusView v = Show();

  EXPECT_TRUE(v.middle.visible);
  EXPECT_EQ(v.middle.text, "RAID 1");
  EXPECT_FALSE(v.perDisk[0].visible);
  EXPECT_FALSE(v.perDisk[1].visible);
  EXPECT_TRUE(v.bars[0].visible);
  EXPECT_EQ(v.bars[0].text, "465 GB");
  EXPECT_FALSE(v.bars[1].visible);
  EXPECT_FALSE(v.mbrChecked);
  EXPECT_TRUE(v.clearVisible);
  EXPECT_FALSE(v.disks[0].deleteEnabled);
  EXPECT_FALSE(v.disks[1].deleteEnabled);
  EXPECT_TRUE(v.hotSwapWatch);
  // A healthy mirror stops progress polling and clears its texts but keeps watching for a hot
  // swap.
  EXPECT_EQ(v.polling, PollingChange::Stop);
  EXPECT_TRUE(v.clearProgressTexts);
  EXPECT_FALSE(v.switchToRebuildPage);
  EXPECT_FALSE(v.degradeWarning);
  EXPECT_TRUE(v.confirmEnabled);
  ASSERT_TRUE(v.rebuildButtons.has_value());
  EXPECT_FALSE(v.rebuildButtons->aToB);
  EXPECT_FALSE(v.rebuildButtons->bToA);
  EXPECT_TRUE(v.rebuildPageAllowed);

  const DiskPanelView& d0 = v.disks[0];
  EXPECT_EQ(d0.name, "MODEL ALPHA");
  EXPECT_EQ(d0.serial, "SERIAL-A0001");
  EXPECT_EQ(d0.mode, "RAID 1");
  EXPECT_EQ(d0.size, "465 GB");
  EXPECT_EQ(d0.rebuildPageMode, "RAID 1");
  EXPECT_FALSE(d0.timeVisible);
  EXPECT_EQ(v.disks[1].name, "MODEL BETA");
  // A healthy mirror is shown without writing any sector.
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
}

TEST_F(StatusViewTest, MirrorWithSecondDiskMissingFromTheStartIsDegradedAndRestamped) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  box.disks[1].reset();
  Discover();
  // The new clock gives the survivor a stamp different from Configure's, which the last
  // expectation reads back from the disk.
  SetClock(testing::ClockAt(2012, 1, 2, 3, 4, 5));
  bridge.ClearCalls();
  const StatusView v = Show();

  EXPECT_FALSE(v.switchToRebuildPage);
  EXPECT_FALSE(v.disks[0].timeVisible);
  EXPECT_FALSE(v.disks[1].timeVisible);
  EXPECT_EQ(v.disks[0].mode, "RAID 1 (Degrade)");
  EXPECT_FALSE(v.middle.visible);
  EXPECT_TRUE(v.perDisk[0].visible);
  EXPECT_EQ(v.perDisk[0].text, "RAID 1 (Degrade)");
  EXPECT_FALSE(v.perDisk[1].visible);
  EXPECT_TRUE(v.bars[0].visible);
  EXPECT_EQ(v.bars[0].text, "465 GB");  // from the sector's array size
  EXPECT_FALSE(v.bars[1].visible);
  EXPECT_TRUE(v.degradeWarning);
  EXPECT_TRUE(v.mbrChecked);
  EXPECT_TRUE(v.hotSwapWatch);
  EXPECT_TRUE(v.disks[0].deleteEnabled);
  EXPECT_EQ(v.disks[1].name, "");
  EXPECT_EQ(v.disks[1].rebuildPageMode, "");
  EXPECT_FALSE(v.confirmEnabled);  // RAID 1 needs both disks
  EXPECT_FALSE(v.rebuildButtons.has_value());
  // Exactly one sector write, the survivor's restamp; nothing is written for the absent disk 2.
  EXPECT_EQ(bridge.Commands(CommandKind::SectorWrite).size(), 1u);
  EXPECT_EQ(testing::StampText(DiskSector(box, 0)), "20120102030405");
}

TEST_F(StatusViewTest, HotSwappedMirrorSwitchesToRebuildPageWithOldAndNew) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  box.disks[1].reset();
  // The hot-swap flag makes discovery show the mirror as JBOD; Show resolves it, clears the flag
  // and opens the rebuild page.
  table->HotSwapFlags[0] = 1;
  Discover();
  ASSERT_EQ(Record(0).Mode, kModeJbod);
  const StatusView v = Show();

  EXPECT_TRUE(v.switchToRebuildPage);
  EXPECT_EQ(Record(0).Mode, kModeRaid1);
  EXPECT_EQ(table->HotSwapFlags[0], 0);
  EXPECT_TRUE(v.disks[0].timeVisible);
  EXPECT_EQ(v.disks[0].timeText, "Old");  // the disk that stayed has the later stamp
  EXPECT_EQ(v.disks[1].timeText, "New");
  EXPECT_EQ(v.disks[0].mode, "RAID 1 (Degrade)");
  EXPECT_TRUE(v.degradeWarning);
  EXPECT_TRUE(v.hotSwapWatch);
}

TEST_F(StatusViewTest, ReturningDiskIsMarkedRedAgainstTheSnapshot) {
  Mirror();
  Configure(kModeRaid1);
  table->HotSwapFlags[0] = 1;
  table->PortSnapshots[0][1].Present = 0;  // a bridge that did not answer keeps its old snapshot
  // Mismatch and degradation are set by hand without a rediscovery, so only the snapshot
  // comparison decides which label turns red.
  Record(0).StampMismatch = 1;
  Record(0).Degraded = 1;
  const StatusView v = Show();
  EXPECT_FALSE(v.disks[0].labelRed);
  EXPECT_TRUE(v.disks[1].labelRed);
  EXPECT_TRUE(v.disks[0].timeVisible);
  EXPECT_EQ(v.disks[0].timeText, "New");  // equal stamps: the first disk reads as new
  EXPECT_EQ(v.disks[1].timeText, "Old");
}

TEST_F(StatusViewTest, RebuildingMirrorAnnotatesSourceAndTargetAndStartsPolling) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // The mark on disk 2 makes it the source and disk 1 the target.
  Mark(box, 1);
  Discover();
  const StatusView v = Show();

  EXPECT_EQ(v.disks[0].mode, "RAID 1(Target)");
  EXPECT_EQ(v.disks[1].mode, "RAID 1(Source)");
  EXPECT_EQ(v.middle.text, "RAID 1(Rebuilding)");
  // A running rebuild starts polling, keeps the progress texts and stops the hot-swap watch.
  EXPECT_EQ(v.polling, PollingChange::Start);
  EXPECT_TRUE(v.switchToRebuildPage);
  EXPECT_TRUE(v.pollEnabled);
  EXPECT_FALSE(v.clearProgressTexts);
  EXPECT_FALSE(v.hotSwapWatch);
  EXPECT_EQ(table->SelectedRebuildActive, 1);
  EXPECT_TRUE(v.disks[0].deleteEnabled);  // kept from the presence rule
}

TEST_F(StatusViewTest, LargeSingleDiskBarIsCappedWithoutOver2TB) {
  struct Case {
    bool jbodSector;
    const char* bar;
  };
  // Without a sector the bar is capped at 2048 GB; with a JBOD sector it shows all 5860533168
  // sectors, about 2794.5 GiB.
  for (const Case c : {Case{false, "2048 GB"}, Case{true, "2794 GB"}}) {
    auto& box = AddBox(kUsbPath, testing::k3TBSectors, 0);
    if (c.jbodSector) {
      const auto jbod = MinimalJbodSector();
      // Copies the sector over the disk's configuration location, where discovery reads it.
      std::copy(jbod.begin(), jbod.end(), DiskSector(box, 0).begin());
    }
    Discover();
    const StatusView v = Show();
    EXPECT_EQ(v.middle.text, "JBOD");
    EXPECT_TRUE(v.bars[0].visible);
    EXPECT_EQ(v.bars[0].text, c.bar);
    EXPECT_FALSE(v.bars[1].visible);
    // Clear is offered only when the disk holds a configuration sector.
    EXPECT_EQ(v.clearVisible, c.jbodSector);
    EXPECT_EQ(v.disks[0].mode, c.jbodSector ? "JBOD" : "Not Config.");
    EXPECT_EQ(v.disks[0].rebuildPageMode, c.jbodSector ? "JBOD" : "Not Config.");
  }
}

TEST_F(StatusViewTest, NotConfiguredDiskUsesTheLocalisedWordOnlyInItsPanel) {
  AddBox(kUsbPath, k500GBSectors, 0);
  // Only the disk panel follows the localised text; the rebuild page keeps the built-in wording.
  texts.szNotConfig = "Nicht konfiguriert";
  Discover();
  const StatusView v = Show();
  EXPECT_EQ(v.disks[0].mode, "Nicht konfiguriert");
  EXPECT_EQ(v.disks[0].rebuildPageMode, "Not Config.");
}

TEST_F(StatusViewTest, Raid0WithOneDiskMissingIsBrokenAndShownAsJbod) {
  auto& box = Mirror();
  Configure(kModeRaid0);
  box.disks[1].reset();
  Discover();
  const StatusView v = Show();
  EXPECT_EQ(Record(0).Mode, kModeJbod);
  // The record says JBOD while the disk label keeps what its own sector says, marked broken.
  EXPECT_EQ(v.disks[0].mode, "RAID 0 (Broken)");
  EXPECT_TRUE(v.middle.visible);
  EXPECT_EQ(v.middle.text, "JBOD");
  EXPECT_FALSE(v.perDisk[0].visible);
  EXPECT_FALSE(v.degradeWarning);
  EXPECT_FALSE(v.hotSwapWatch);
  // Two disks of 976773168 sectors come to about 931.5 GiB, shown truncated.
  EXPECT_EQ(v.bars[0].text, "931 GB");  // the sector's array size of both disks
}

TEST_F(StatusViewTest, ModeMismatchShowsEachDiskWithItsOwnAnnotation) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // Only disk 1's mode byte changes, so both sectors stay valid but disagree.
  DiskSector(box, 0)[sector::kRaidMode] = kModeRaid0;
  Discover();
  bridge.ClearCalls();
  const StatusView v = Show();
  EXPECT_TRUE(v.switchToRebuildPage);
  EXPECT_EQ(Record(0).Mode, kModeRaid1);  // resolved: a degraded mirror
  EXPECT_FALSE(v.middle.visible);
  EXPECT_EQ(v.perDisk[0].text, "RAID 0 (Broken)");
  EXPECT_EQ(v.perDisk[1].text, "RAID 1 (Degrade)");
  EXPECT_EQ(v.bars[0].text, "465 GB");
  EXPECT_TRUE(v.bars[1].visible);
  EXPECT_TRUE(v.degradeWarning);
  // Both sectors are valid, so nothing is stamped.
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
}

TEST_F(StatusViewTest, SpanDisablesBothDiskDeleteButtons) {
  // 1953480768 sectors × 512 bytes is about 931.5 GiB, the exported volume the bar shows as 931
  // GB.
  Mirror().capacityLastLba = 1953480768 - 1;
  Configure(kModeSpanWritten);
  const StatusView v = Show();
  EXPECT_EQ(v.middle.text, "SPAN");
  EXPECT_EQ(v.bars[0].text, "931 GB");  // the volume the bridge exports
  EXPECT_FALSE(v.disks[0].deleteEnabled);
  EXPECT_FALSE(v.disks[1].deleteEnabled);
  EXPECT_TRUE(v.mbrChecked);
  // A span disables both delete buttons and the rebuild page.
  EXPECT_FALSE(v.rebuildPageAllowed);
}

TEST_F(StatusViewTest, UnknownModeByteShowsAClearNameAndNeverIndexesPastTheTable) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  // 200 matches no known mode; every label falls back to Unknown and both bars stay visible.
  DiskSector(box, 0)[sector::kRaidMode] = 200;
  DiskSector(box, 1)[sector::kRaidMode] = 200;
  Discover();
  ASSERT_EQ(Record(0).Mode, 200);
  const StatusView v = Show();
  EXPECT_EQ(v.disks[0].mode, "Unknown");
  EXPECT_EQ(v.disks[1].rebuildPageMode, "Unknown");
  EXPECT_EQ(v.middle.text, "Unknown");
  EXPECT_TRUE(v.bars[0].visible);
  EXPECT_TRUE(v.bars[1].visible);
}

TEST_F(StatusViewTest, ReadOnlyUpdateOfADegradedMirrorSendsNoWrite) {
  auto& box = Mirror();
  Configure(kModeRaid1);
  box.disks[1].reset();
  Discover();
  bridge.ClearCalls();
  // With writeSectors false the degraded mirror is still reported, but its survivor is neither
  // written nor flushed.
  const StatusView v = Show(0, {}, false);
  EXPECT_TRUE(v.degradeWarning);
  EXPECT_TRUE(bridge.Commands(CommandKind::SectorWrite).empty());
  EXPECT_TRUE(bridge.Commands(CommandKind::Flush).empty());
}

TEST_F(StatusViewTest, SelectsTheCurrentItemAndAppliesTheApplyRule) {
  AddBox("usb\\vid_1e4e&pid_0001\\FIRST", k500GBSectors, k500GBSectors);
  AddBox("usb\\vid_1e4e&pid_0002\\SECOND", k500GBSectors, 0);
  Discover();
  struct Case {
    int index, choice;
    bool over2TB, enabled;
  };
  // One table serves all rows and each Show reselects; box 0 has two disks and box 1 only one, so
  // confirmation depends on the choice, Over2TB and the selected box.
  const Case cases[] = {
      {0, 0, false, true}, {1, 0, false, false}, {1, 1, true, false},
      {1, kJbodChoice, false, false}, {1, kJbodChoice, true, true}, {0, kJbodChoice, false, false},
      {7, 2, false, true},  // an index outside the table selects the first item
  };
  for (const Case& c : cases) {
    const StatusView v = Show(c.index, {c.choice, c.over2TB});
    EXPECT_EQ(v.confirmEnabled, c.enabled) << c.index << " " << c.choice;
    // The index 7 row falls back to item 0, so SelectedDevice is 0 there and the row index
    // elsewhere.
    EXPECT_EQ(table->SelectedDevice, c.index == 7 ? 0 : c.index);
    EXPECT_EQ(v.selected, table->SelectedDevice);
  }
}

TEST_F(StatusViewTest, EmptyTableOnlyResetsTheSelection) {
  table->SelectedDevice = 3;
  // An empty table yields no view but still resets the selection to 0.
  EXPECT_FALSE(RunStatusUpdate(*table, 0, {}, texts).has_value());
  EXPECT_EQ(table->SelectedDevice, 0);
}

TEST(StatusViewRules, QualificationForTheRebuildPage) {
  struct Case {
    int mode, diskCount, m0, m1;
    bool qualifies;
  };
  // A two-disk RAID 1 qualifies, a one-disk one does not; a JBOD record qualifies with mode bytes
  // 2 and 0 in either order but not 1 and 5; RAID 0 and an empty record never qualify.
  const Case cases[] = {
      {kModeRaid1, 2, 2, 2, true},  {kModeRaid1, 1, 2, 0, false}, {kModeJbod, 2, 2, 0, true},
      {kModeJbod, 2, 0, 2, true},   {kModeJbod, 2, 1, 5, false},  {kModeRaid0, 2, 1, 1, false},
      {0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // A default record with only the fields the rule reads filled in.
    DeviceRecord r;
    r.Mode = c.mode;
    r.DiskCount = c.diskCount;
    r.Sectors[0].bytes[sector::kRaidMode] = static_cast<std::uint8_t>(c.m0);
    r.Sectors[1].bytes[sector::kRaidMode] = static_cast<std::uint8_t>(c.m1);
    EXPECT_EQ(QualifiesForRebuild(r), c.qualifies) << c.mode << " " << c.diskCount;
  }
  // With the flag set, 187 and 62 give 120; without it the width stays 187.
  EXPECT_EQ(DiskFieldWidth(187, 62, true), 120);
  EXPECT_EQ(DiskFieldWidth(187, 62, false), 187);
}

}  // namespace
}  // namespace duomark
