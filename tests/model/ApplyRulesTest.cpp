// The rules of create, apply and delete: when applying is offered, the mode a choice
// writes, what the start of the disks keeps, and the question asked.
#include <gtest/gtest.h>

#include "model/ApplyRules.h"

namespace duomark {
namespace {

TEST(ApplyRules, CanApplyModeFollowsDevicesChoiceAndOption) {
  // DiskMaxLba holds the last sector index, so a disk of 128 sectors stores 127. Both port flags
  // and BothDisksPresent are set.
  const auto twoDisks = [](std::uint64_t sectors0, std::uint64_t sectors1) {
    DeviceRecord r;
    r.BothDisksPresent = 1;
    r.Ports[0].Present = r.Ports[1].Present = 1;
    r.DiskMaxLba[0] = sectors0 - 1;
    r.DiskMaxLba[1] = sectors1 - 1;
    return r;
  };
  const DeviceRecord both = twoDisks(976773168, 976773168);
  // A default record has no disk flagged present.
  const DeviceRecord one;
  // Too small for a volume: RAID 0 and 1 keep 16 sectors of each disk, SPAN 65568 in all.
  const DeviceRecord tiny = twoDisks(16, 16);
  // Disks of 128 and 20000 sectors. Per the cases, choices 0 and 1 can be applied, but choice 2
  // with over2TB cannot.
  const DeviceRecord small = twoDisks(128, 20000);
  struct Case {
    int devices, choice;
    bool over2TB;
    const DeviceRecord* record;
    bool enabled;
  };
  // Each case lists the device count, the choice index, over2TB, the record and the expected
  // result.
  const Case cases[] = {
      {0, 1, false, &both, false}, {0, kJbodChoice, true, &both, false},
      {1, 0, false, &both, true},  {1, 1, false, &one, false},
      {1, 2, true, &one, false},   {1, kJbodChoice, true, &one, true},
      {1, kJbodChoice, false, &both, false},
      {1, 0, false, &tiny, false}, {1, 1, true, &tiny, false}, {1, 2, false, &tiny, false},
      {1, 0, false, &small, true}, {1, 1, false, &small, true}, {1, 2, true, &small, false},
      {1, kJbodChoice, true, &tiny, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CanApplyMode(c.devices, c.choice, c.over2TB, *c.record), c.enabled)
        << c.devices << " " << c.choice << " " << c.over2TB;
}

TEST(ApplyRules, ChoicesMapToWrittenModesAndUnknownIndexesToNone) {
  // Choice i writes expected[i]: 0 gives 1, 1 gives 2, 2 gives 4, 3 gives 5. No choice writes mode
  // 3.
  const int expected[] = {1, 2, 4, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ModeForChoice(i), expected[i]);
  EXPECT_EQ(ModeForChoice(-1), -1);
  EXPECT_EQ(ModeForChoice(4), -1);
}

// Previous modes 0 to 5 include modes no choice writes. Only 2 followed by 5 skips the wipe.
TEST(ApplyRules, OnlyMirrorToJbodKeepsTheBootArea) {
  for (int previous = 0; previous <= 5; ++previous)
    for (int next : {1, 2, 4, 5})
      EXPECT_EQ(BootAreaWipeDue(previous, next), !(previous == 2 && next == 5)) << previous << next;
}

TEST(ApplyRules, QuestionDependsOnARunningRebuild) {
  const Texts texts;
  DeviceRecord r;
  // A default record has RebuildActive at 0.
  EXPECT_EQ(ChangeQuestion(r, texts), "All Data on Disk will be lost. Proceed?");
  r.RebuildActive = 1;
  EXPECT_EQ(ChangeQuestion(r, texts), "Currently at Rebuilding State. Continue?");
}

TEST(DeleteRules, IncludeMbrExceptOnAConsistentMirror) {
  struct Case {
    int mode, degraded;
    bool include;
  };
  // Only mode 2 with Degraded 0 leaves the MBR out; a degraded mode 2 and every other mode, 0
  // included, take it in.
  for (const Case c : {Case{2, 0, false}, Case{2, 1, true}, Case{1, 0, true}, Case{4, 0, true},
                       Case{5, 0, true}, Case{0, 0, true}}) {
    DeviceRecord r;
    r.Mode = c.mode;
    r.Degraded = c.degraded;
    EXPECT_EQ(IncludeMbrFor(r), c.include) << c.mode << " " << c.degraded;
  }
}

}  // namespace
}  // namespace duomark
