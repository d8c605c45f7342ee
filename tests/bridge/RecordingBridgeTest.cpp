// The recording fake's simulated enclosures, which later areas' tests lean on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/Commands.h"
#include "protocol/AtaIdentity.h"
#include "tests/support/RecordingBridge.h"

namespace duomark {
namespace {

using fake::CommandKind;

// Each enclosure, then each extraIds entry, fills one 64-byte slot in order: offsets 0, 64 and 128
// here, while 192 stays zero. The count argument caps how many are listed.
TEST(RecordingBridge, ListsEnclosuresInSixtyFourByteSlots) {
  fake::RecordingBridge bridge;
  bridge.AddEnclosure("USB#A");
  bridge.AddEnclosure("1394#B");
  bridge.extraIds = {"USB#C"};
  std::vector<char> list(256 * 64, 0);
  ASSERT_EQ(Bridge().GetUsbIdList(list.data(), 256), 3);
  EXPECT_STREQ(list.data(), "USB#A");
  EXPECT_STREQ(list.data() + 64, "1394#B");
  EXPECT_STREQ(list.data() + 128, "USB#C");
  EXPECT_EQ(list[192], '\0');
  EXPECT_EQ(Bridge().GetUsbIdList(list.data(), 2), 2);  // never more than asked for
}

TEST(RecordingBridge, AnswersPresenceIdentifyAndSectorsLikeADisk) {
  fake::RecordingBridge bridge;
  auto& box = bridge.AddEnclosure("USB#A");
  // Only port 1 gets a disk, so port 0 reads as absent, fails IDENTIFY and refuses sector reads.
  box.disks[1] = fake::FakeDisk::WithSectors(3907029168, "BIG DISK", "S1");
  std::uint8_t reg[4] = {};
  EXPECT_TRUE(ReadBridgeRegister("USB#A", reg, kRegisterGate, 4));
  EXPECT_TRUE(ReadBridgeRegister("USB#A", reg, kRegisterPort0Present, 4));
  EXPECT_EQ(reg[0], 0);
  EXPECT_TRUE(ReadBridgeRegister("USB#A", reg, kRegisterPort1Present, 4));
  EXPECT_EQ(reg[0], 1);

  std::uint8_t id[512] = {};
  EXPECT_FALSE(IdentifyDisk("USB#A", id, 0, 0));  // empty port: ATA error
  ASSERT_TRUE(IdentifyDisk("USB#A", id, 1, 0));
  // The highest LBA is one less than the sector count: 3907029168 - 1.
  EXPECT_EQ(IdentifyMaxLba(id), 3907029167u);
  char model[41];
  AtaStringToText(id + identify::kModel, model, 40);
  EXPECT_STREQ(model, "BIG DISK");

  std::vector<std::uint8_t> sector(512, 0x42);
  // Given the highest LBA 3907029167, the info sector lands 14 sectors below it, at 3907029153.
  ASSERT_TRUE(WriteRaidInfoSector("USB#A", sector.data(), 512, 3907029167, 1, false, true));
  EXPECT_EQ(box.disks[1]->Sector(3907029153)[0], 0x42);
  std::vector<std::uint8_t> back(512);
  ASSERT_TRUE(ReadRaidInfoSector("USB#A", back.data(), 512, 3907029167, 1, false, true));
  EXPECT_EQ(back, sector);
  EXPECT_FALSE(ReadRaidInfoSector("USB#A", back.data(), 512, 3907029167, 0, false, true));

  // Clearing answersGate makes the gate register read fail.
  box.answersGate = false;
  EXPECT_FALSE(ReadBridgeRegister("USB#A", reg, kRegisterGate, 4));
}

TEST(RecordingBridge, ScriptedAnswersComeBeforeTheSimulation) {
  fake::RecordingBridge bridge;
  auto& box = bridge.AddEnclosure("USB#A");
  box.capacityLastLba = 0xFFFFFFFF;
  // A queued reply answers once and is then used up; the next call falls through to the
  // enclosure's own capacityLastLba.
  bridge.Queue(CommandKind::ReadCapacity10, fake::Reply::Ok(fake::Hex("00 00 07 FF 00 00 02 00")));
  EXPECT_EQ(ReadCapacity10("USB#A"), 0u);        // queued: 2047 x 512 bytes
  EXPECT_EQ(ReadCapacity10("USB#A"), 2097151u);  // then the enclosure's own answer
  // FailCall counts every call since the fake was made, so 3 fails the third ReadCapacity10 here;
  // ClearScript lifts that failure again.
  bridge.FailCall(3);
  EXPECT_EQ(ReadCapacity10("USB#A"), 0u);
  bridge.ClearScript();
  EXPECT_EQ(ReadCapacity10("USB#A"), 2097151u);
  // Warm boots are counted on the enclosure as well as reported by the return value.
  EXPECT_EQ(WarmBootBridge("USB#A"), 1);
  EXPECT_EQ(box.warmBoots, 1);
}

// While a RecordingBridge lives, it replaces the Bridge() slots, and a second one throws
// std::logic_error; leaving its scope puts the earlier pointers back.
TEST(RecordingBridge, RestoresTheSlotsItReplaced) {
  const BridgeLibrary before = Bridge();
  {
    fake::RecordingBridge bridge;
    EXPECT_NE(Bridge().KVScsiCdbPassThroughEx, before.KVScsiCdbPassThroughEx);
    EXPECT_THROW(fake::RecordingBridge second, std::logic_error);
  }
  EXPECT_EQ(Bridge().KVScsiCdbPassThroughEx, before.KVScsiCdbPassThroughEx);
  EXPECT_EQ(Bridge().ATACBExecuteEx, before.ATACBExecuteEx);
}

}  // namespace
}  // namespace duomark
