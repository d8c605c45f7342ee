// One writer per enclosure: an operation or a stamp never writes over what another
// program wrote since the sectors were read, and another writer's lock puts it off.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/ApplyRules.h"
#include "bridge/EnclosureLockFolder.h"
#include "platform/EnclosureLock.h"
#include "session/Session.h"
#include "tests/support/LogicFixture.h"
#include "tests/support/ScriptedQuestions.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

class WriterLockTest : public testing::LogicTest {
 protected:
  Session& Open() {
    if (!session_) {
      LockPolicy locks;
      locks.program = "test";
      locks.waitMs = 100;
      session_.emplace(texts, questions, locks);
    }
    return *session_;
  }
  std::string Refresh() {
    const std::vector<Enclosure>& listed = Open().Refresh();
    return listed.empty() ? std::string() : listed[0].key;
  }
  std::size_t SectorWrites() const { return bridge.Commands(CommandKind::SectorWrite).size(); }

  testing::ScriptedQuestions questions;

 private:
  std::optional<Session> session_;
};

TEST_F(WriterLockTest, AnOperationWritesNothingOverAChangeMadeSinceItWasShown) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1);
  const std::string key = Refresh();
  Open().Settle(key);
  // Another program makes disk 2 a stripe member meanwhile.
  DiskSector(box, 1)[sector::kRaidMode] = kModeRaid0;
  const auto changed = DiskSector(box, 1);
  bridge.ClearCalls();

  const Outcome outcome = Open().Apply(key, /*RAID 0*/ 0, false);
  EXPECT_EQ(outcome.kind, OutcomeKind::Busy);
  EXPECT_NE(outcome.message.find("was changed by another program since it was shown; nothing was written"),
            std::string::npos)
      << outcome.message;
  EXPECT_EQ(SectorWrites(), 0u);
  EXPECT_TRUE(bridge.Commands(CommandKind::WarmBoot).empty());
  EXPECT_EQ(DiskSector(box, 1), changed);

  // Shown again, it goes ahead.
  Refresh();
  Open().Settle(key);
  EXPECT_EQ(Open().Apply(key, 0, false).kind, OutcomeKind::Done);
  EXPECT_EQ(DiskSector(box, 0)[sector::kRaidMode], kModeRaid0);
}

TEST_F(WriterLockTest, AStampIsPutOffWhileAnotherWriterHoldsTheLockOrChangedTheDisk) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1);
  box.disks[1].reset();  // a degraded mirror: its survivor is due a stamp
  const std::string key = Refresh();
  bridge.ClearCalls();

  {
    std::string holder, error;
    auto lock = platform::EnclosureLock::Acquire(EnclosureLockFolder(error).value(), key, "duomark", 0, holder, error);
    ASSERT_TRUE(lock) << error;
    ASSERT_TRUE(Open().Settle(key).has_value());
    EXPECT_EQ(SectorWrites(), 0u) << "the stamp waits for no one";
    const Outcome busy = Open().DeleteArray(key);
    EXPECT_EQ(busy.kind, OutcomeKind::Busy);
    EXPECT_NE(busy.message.find("is being changed by duomark (pid "), std::string::npos) << busy.message;
    EXPECT_EQ(SectorWrites(), 0u);
  }

  // The lock is free, but another program blanked the survivor after it was read.
  DiskSector(box, 0).fill(0);
  ASSERT_TRUE(Open().Settle(key).has_value());
  EXPECT_EQ(SectorWrites(), 0u) << "a stamp would bring the deleted mirror back";
  EXPECT_EQ(DiskSector(box, 0), (std::array<std::uint8_t, 512>{}));
}

// A stamp put off over another writer's change used to leave the record holding what was
// read with the flags of what was shown. An operation then took that for what the user
// saw, found no change under its lock, and wrote a mirror's rebuild mark onto a stripe.
TEST_F(WriterLockTest, AnOperationAfterAPutOffStampStillSeesTheChange) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1);
  // A blank disk in place of disk 2: a degraded mirror whose survivor is due a stamp.
  box.disks[1] = fake::FakeDisk::WithSectors(k500GBSectors, "MODEL GAMMA", "SERIAL-C0003");
  const std::string key = Refresh();
  // Another program makes disk 1 a stripe member after discovery read it.
  DiskSector(box, 0)[sector::kRaidMode] = kModeRaid0;
  const auto changed = DiskSector(box, 0);
  bridge.ClearCalls();
  ASSERT_TRUE(Open().Settle(key).has_value());
  EXPECT_EQ(SectorWrites(), 0u) << "the stamp is put off";

  const Outcome outcome = Open().RequestRebuild(key, 0);
  EXPECT_EQ(outcome.kind, OutcomeKind::Busy);
  EXPECT_EQ(outcome.busy, BusyReason::ChangedSinceShown);
  EXPECT_EQ(SectorWrites(), 0u);
  EXPECT_TRUE(bridge.Commands(CommandKind::WarmBoot).empty());
  EXPECT_EQ(DiskSector(box, 0), changed);
  EXPECT_EQ(DiskSector(box, 1), (std::array<std::uint8_t, 512>{}));
}

// A member that cannot be read under the lock is a read failure, not another writer's
// change; the record says what the read found.
TEST_F(WriterLockTest, AReadThatFailsUnderTheLockIsAReadFailure) {
  AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1);
  const std::string key = Refresh();
  ASSERT_TRUE(Open().Settle(key).has_value());
  bridge.ClearCalls();
  bridge.FailNth(CommandKind::SectorRead, 2);  // disk 2's sector, read again under the lock

  const Outcome outcome = Open().Apply(key, /*RAID 0*/ 0, false);
  EXPECT_EQ(outcome.kind, OutcomeKind::ReadFailed);
  EXPECT_EQ(outcome.unreadDisk, 1);
  EXPECT_EQ(outcome.message, "Disk 2 of enclosure SN ZX12ab could not be read before writing; nothing was written.");
  EXPECT_EQ(SectorWrites(), 0u);
  const std::optional<DeviceRecord> record = Open().RecordOf(key);
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->DiskReadFailed[0]);
  EXPECT_TRUE(record->DiskReadFailed[1]);
}

}  // namespace
}  // namespace duomark
