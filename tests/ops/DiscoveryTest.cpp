// Discovery over the recording fake: filtering, merging, labels, ports, tree and the
// identifier lists a library should never deliver.
#include <gtest/gtest.h>

#include <cstring>

#include "ops/Discovery.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

class DiscoveryTest : public testing::LogicTest {};

TEST_F(DiscoveryTest, KeepsOnlyFamilies5To8InListOrderAndMergesOneEnclosure) {
  // The fourth argument is the bridge's chip text, which decides the family; the families expected
  // for the kept records are listed below.
  AddBox("usb\\vid_1e4e&pid_0001\\A1", k500GBSectors, 0, "k636");  // family 2: skipped
  AddBox("usb\\vid_1e4e&pid_0002\\B2", k500GBSectors, 0, "k656");
  AddBox("1394\\VendA&ModelA\\00a0b0c0d0e0f001", k500GBSectors, 0, "k751");
  // This has the same unique id as the VendA path, so the two merge into the record listed first.
  AddBox("1394\\VendB&ModelB\\00a0b0c0d0e0f001", k500GBSectors, 0, "k652");  // same unique id
  AddBox("usb\\vid_1e4e&pid_0003\\C3", k500GBSectors, 0, "K652");  // capital K: family 0
  AddBox("usb\\vid_1e4e&pid_0004\\d4", k500GBSectors, 0, "k652");
  // Paths that differ only in case are not merged: both stay as separate records.
  AddBox("USB\\VID_1E4E&PID_0004\\D4", k500GBSectors, 0, "k652");  // differs only in case

  const DiscoveryResult result = Discover();

  // IdListCount counts every listed identifier, kept or not: 7 here against 4 records.
  EXPECT_EQ(table->IdListCount, 7);
  ASSERT_EQ(table->DeviceCount, 4);
  const char* paths[] = {"usb\\vid_1e4e&pid_0002\\B2", "1394\\VendA&ModelA\\00a0b0c0d0e0f001",
                         "usb\\vid_1e4e&pid_0004\\d4", "USB\\VID_1E4E&PID_0004\\D4"};
  const int families[] = {7, 8, 5, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(Record(i).DevicePath, paths[i]);
    EXPECT_EQ(Record(i).ChipFamily, families[i]);
    EXPECT_EQ(Record(i).Is1394, i == 1 ? 1 : 0);
  }
  EXPECT_EQ(result.labels.size(), 4u);
  EXPECT_EQ(result.tree.size(), 4u);
  // The slot after the last kept record stays all zero.
  EXPECT_TRUE(testing::AllZero(reinterpret_cast<const std::uint8_t*>(&Record(4)), sizeof(DeviceRecord)));
}

TEST_F(DiscoveryTest, LabelsAndSerialTextsFollowTheIdentifierKind) {
  AddBox(kUsbPath, k500GBSectors, 0);
  AddBox("1394\\Tarnwick&Duo2\\00a0b0c0d0e0f001", k500GBSectors, 0);
  AddBox("1394\\0x1e4e&Duo2\\00a0b0c0d0e0f002", k500GBSectors, 0);  // numeric vendor
  AddBox("1394\\Tarnwick&\\00a0b0c0d0e0f003", k500GBSectors, 0);    // no model text

  const DiscoveryResult result = Discover();

  ASSERT_EQ(result.labels.size(), 4u);
  // USB labels take the bridge's model name. The serial is upper-cased after "0x", while the
  // record keeps it as found.
  EXPECT_EQ(result.labels[0], "DUOMARK BRIDGE    (SN: 0xZX12AB)");
  // A text vendor is upper-cased and followed by the model. A numeric vendor is replaced by the
  // model name that was asked for. With no model text, only the vendor shows.
  EXPECT_EQ(result.labels[1], "TARNWICK  DUO2    (SN: 0x00A0B0C0D0E0F001)");
  EXPECT_EQ(result.labels[2], "DUOMARK BRIDGE    (SN: 0x00A0B0C0D0E0F002)");
  EXPECT_EQ(result.labels[3], "TARNWICK    (SN: 0x00A0B0C0D0E0F003)");
  EXPECT_STREQ(Record(0).SerialText, "ZX12ab");  // case as found
  EXPECT_STREQ(Record(1).SerialText, "00a0b0c0d0e0f001");
  // The model name is asked for the USB bridge and the numeric vendor only.
  EXPECT_EQ(bridge.Commands(CommandKind::ModelName).size(), 2u);
}

TEST_F(DiscoveryTest, FailedModelNameKeepsTheNumericVendorText) {
  AddBox("1394\\0x1e4e&Duo2\\00a0", k500GBSectors, 0);
  bridge.Queue(CommandKind::ModelName, fake::Reply::Fail());
  // When the model name cannot be read, the numeric vendor text is kept, upper-cased.
  EXPECT_EQ(Discover().labels.at(0), "0X1E4E    (SN: 0x00A0)");
}

TEST_F(DiscoveryTest, ReadsBothPresenceRegistersThenEachDiskInPortOrder) {
  AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Discover();
  // Sectors are read at the last LBA minus 14, i.e. the sector count minus 15: 976773153 for these
  // disks.
  const std::string sectorLba = "lba=" + std::to_string(k500GBSectors - 1 - 14);
  // Order: identifier list, inquiry, model name and three register reads. Then come Identify and
  // the sector read for port 0, before those for port 1.
  const std::vector<std::string> expected = {
      "UsbIdList",          "Inquiry",         "ModelName",
      "RegisterRead 720F",  "RegisterRead 7095", "RegisterRead 709D",
      "Identify p0",        "SectorRead p0 " + sectorLba,
      "Identify p1",        "SectorRead p1 " + sectorLba,
  };
  EXPECT_EQ(Trace(), expected);
  const DeviceRecord& r = Record(0);
  EXPECT_EQ(r.DiskCount, 2);
  EXPECT_EQ(r.BothDisksPresent, 1);
  EXPECT_TRUE(r.Ports[0].Lba48);
  EXPECT_EQ(r.DiskMaxLba[1], k500GBSectors - 1);
  // 976773168 sectors of 512 bytes are about 465.8 units of 2^30 bytes, kept as 465.
  EXPECT_EQ(r.DiskCapacityGB[0], 465u);
  EXPECT_EQ(r.Mode, kModeJbod);  // two blank disks
  EXPECT_EQ(table->PortSnapshots[0][1].Present, 1);
}

TEST_F(DiscoveryTest, SecondDiskOnlyShowsPort1InRecordAndTree) {
  AddBox(kUsbPath, 0, k500GBSectors);
  const DiscoveryResult result = Discover();
  const DeviceRecord& r = Record(0);
  EXPECT_EQ(r.Ports[0].Present, 0);
  EXPECT_EQ(r.Ports[1].Present, 1);
  EXPECT_EQ(r.DiskCount, 1);
  EXPECT_EQ(r.BothDisksPresent, 0);
  ASSERT_EQ(result.tree.size(), 1u);
  EXPECT_EQ(result.tree[0].text, "Device 1 (USB)");
  ASSERT_EQ(result.tree[0].children.size(), 1u);
  // With port 0 empty, the only child is the port-1 disk, labelled "P1:".
  EXPECT_EQ(result.tree[0].children[0].text, "P1: MODEL BETA");
}

TEST_F(DiscoveryTest, ArrayTreeShowsBridgeProductAndMembers) {
  AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  // The tree root uses the device word from texts, so a translated word appears as given.
  texts.szDevice = "Gerät";
  Configure(kModeRaid1);
  const DiscoveryResult result = Discover();
  ASSERT_EQ(Record(0).Mode, kModeRaid1);
  ASSERT_EQ(result.tree.size(), 1u);
  const TreeNode& device = result.tree[0];
  EXPECT_EQ(device.text, "Gerät 1 (USB)");
  ASSERT_EQ(device.children.size(), 1u);
  // A RAID1 device gets a bridge node whose children are the members M0 and M1, instead of port
  // nodes.
  EXPECT_EQ(device.children[0].text, "TARNWICKDUOMARK 2 BRIDGE    (SN: 0xZX12AB)");
  ASSERT_EQ(device.children[0].children.size(), 2u);
  EXPECT_EQ(device.children[0].children[0].text, "M0: MODEL ALPHA");
  EXPECT_EQ(device.children[0].children[1].text, "M1: MODEL BETA");
}

TEST_F(DiscoveryTest, SilentGateListsTheBridgeWithoutDisksAndKeepsItsSnapshot) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  // A bridge that does not answer the gate is still listed, but no disk is asked for and the
  // record stays at mode 0 with no disks.
  box.answersGate = false;
  table->PortSnapshots[0][0].Present = 1;
  const DiscoveryResult result = Discover();
  ASSERT_EQ(table->DeviceCount, 1);
  EXPECT_EQ(result.labels.size(), 1u);
  EXPECT_EQ(Record(0).Mode, 0);
  EXPECT_EQ(Record(0).DiskCount, 0);
  // The snapshot set before discovery is kept as it was.
  EXPECT_EQ(table->PortSnapshots[0][0].Present, 1);
  EXPECT_TRUE(bridge.Commands(CommandKind::Identify).empty());
}

TEST_F(DiscoveryTest, FailedIdentifyLeavesAPresentPortWithoutDataAndUnread) {
  auto& box = AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  box.disks[0]->identifyFails = true;
  Discover();
  const DeviceRecord& r = Record(0);
  EXPECT_EQ(r.Ports[0].Present, 1);
  // A failed IDENTIFY leaves the port present but with max LBA 0 and no model, and its sector is
  // never read: the only sector read is port 1's.
  EXPECT_EQ(r.DiskMaxLba[0], 0u);
  EXPECT_TRUE(testing::AllZero(r.DiskModel[0].data(), kModelSize));
  const auto reads = bridge.Commands(CommandKind::SectorRead);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].port, 1);
}

TEST_F(DiscoveryTest, FailedSectorReadLeavesNoValidSectorEvenWithDataBehind) {
  auto& box = AddBox(kUsbPath, k500GBSectors, 0);
  Configure(kModeRaid1);
  ASSERT_EQ(Record(0).Sectors[0].Valid(), 1);
  // A library that fails yet leaves a whole sector in the buffer.
  const auto onDisk = DiskSector(box, 0);
  bridge.Queue(CommandKind::SectorRead, fake::Reply{0, {onDisk.begin(), onDisk.end()}, 0});
  Discover();
  // The record ignores that data: it is not valid and all 513 checked bytes are zero.
  EXPECT_EQ(Record(0).Sectors[0].Valid(), 0);
  EXPECT_TRUE(testing::AllZero(Record(0).Sectors[0].bytes, 513));
}

// A bridge whose inquiry fails was passed over as one of another family, and a monitor
// counted its enclosure as gone. It is noted, once per enclosure, unless its enclosure
// answered through another identifier.
TEST_F(DiscoveryTest, NotesTheBridgesWhoseInquiryFails) {
  AddBox("usb\\vid_1e4e&pid_0001\\A1", k500GBSectors, 0, "k636");  // another family: answered
  AddBox("usb\\vid_1e4e&pid_0002\\B2", k500GBSectors, 0);          // inquiry 2 fails
  AddBox("1394\\VendA&ModelA\\00a0b0c0d0e0f001", k500GBSectors, 0);  // inquiry 3 fails, but
  AddBox("1394\\VendB&ModelB\\00a0b0c0d0e0f001", k500GBSectors, 0);  // its enclosure answers here
  AddBox("usb\\vid_1e4e&pid_0005\\E5", k500GBSectors, 0);
  bridge.extraIds = {"usb\\vid_1e4e&pid_0002\\B2"};  // listed twice, noted once
  bridge.FailNth(CommandKind::Inquiry, 2);
  bridge.FailNth(CommandKind::Inquiry, 3);
  bridge.FailNth(CommandKind::Inquiry, 6);
  Discover();
  // The first discovery keeps two records. The A1 bridge is of another family, and B2 and the
  // VendA path fail their inquiries, while VendB answers for VendA's enclosure.
  EXPECT_EQ(table->DeviceCount, 2);
  EXPECT_EQ(table->UnansweredIds, std::vector<std::string>{"usb\\vid_1e4e&pid_0002\\B2"});
  // Each discovery notes afresh.
  Discover();
  EXPECT_EQ(table->DeviceCount, 3);
  EXPECT_TRUE(table->UnansweredIds.empty());
}

TEST_F(DiscoveryTest, NothingKeptGivesTheEmptyCase) {
  // "k635" is not a kept family, so the result is empty while the list still counts one
  // identifier.
  AddBox(kUsbPath, k500GBSectors, 0, "k635");
  const DiscoveryResult result = Discover();
  EXPECT_TRUE(result.Empty());
  EXPECT_TRUE(result.tree.empty());
  EXPECT_EQ(table->DeviceCount, 0);
  EXPECT_EQ(table->IdListCount, 1);
}

// Slots as a library would deliver them: 64 bytes each.
std::vector<std::uint8_t> Slots(const std::vector<std::string>& ids) {
  // Every identifier gets a zero-filled 64-byte slot; one of 64 characters fills its slot with no
  // terminating zero.
  std::vector<std::uint8_t> raw(ids.size() * 64, 0);
  for (std::size_t i = 0; i < ids.size(); ++i)
    std::memcpy(raw.data() + i * 64, ids[i].data(), std::min<std::size_t>(ids[i].size(), 64));
  return raw;
}

TEST_F(DiscoveryTest, CountOutsideTheListIsHeldToIt) {
  struct Case {
    int answered;
    int expectedCount;
  };
  // Negative counts become 0 and 300 is held to 256. With one filled slot, a count of 256 still
  // yields one record and one inquiry.
  for (const Case c : {Case{-1, 0}, Case{-70000, 0}, Case{300, 256}}) {
    bridge.ClearCalls();
    AddBox(kUsbPath, k500GBSectors, 0);
    bridge.Queue(CommandKind::UsbIdList, fake::Reply{c.answered, Slots({kUsbPath}), 0});
    Discover();
    EXPECT_EQ(table->IdListCount, c.expectedCount) << c.answered;
    // The empty slots of a long list name no bridge and cost no call.
    EXPECT_EQ(table->DeviceCount, c.expectedCount > 0 ? 1 : 0) << c.answered;
    EXPECT_EQ(bridge.Commands(CommandKind::Inquiry).size(), c.expectedCount > 0 ? 1u : 0u);
  }
}

TEST_F(DiscoveryTest, SlotWithoutTerminatorIsSkippedWithoutAnyCall) {
  // 64 characters fill the whole slot, leaving no terminator.
  const std::string full(64, 'x');
  AddBox(kUsbPath, k500GBSectors, 0);
  bridge.Queue(CommandKind::UsbIdList, fake::Reply{2, Slots({full, kUsbPath}), 0});
  Discover();
  ASSERT_EQ(table->DeviceCount, 1);
  EXPECT_STREQ(Record(0).DevicePath, kUsbPath);
  // No command names the unterminated identifier.
  for (const auto& c : bridge.Commands()) EXPECT_NE(c.device.substr(0, 8), "xxxxxxxx");
}

TEST_F(DiscoveryTest, LongSerialIsCutInTheRecordButShownWholeInTheLabel) {
  // The serial part is 31 characters: the record keeps the first 21, and the label shows all of it
  // upper-cased.
  const std::string path = "usb\\vid_1e4e&pid_5678\\abcdefghijklmnopqrstuvwxyz0123";
  AddBox(path, k500GBSectors, 0);
  const DiscoveryResult result = Discover();
  EXPECT_STREQ(Record(0).SerialText, "abcdefghijklmnopqrstu");  // 21 characters
  EXPECT_EQ(result.labels.at(0), "DUOMARK BRIDGE    (SN: 0xABCDEFGHIJKLMNOPQRSTUVWXYZ0123)");
}

TEST_F(DiscoveryTest, ModelNameWithoutTerminatorStaysInsideItsBuffer) {
  AddBox(kUsbPath, k500GBSectors, 0);
  // 600 bytes with no terminator: the label uses only the first 512, upper-cased.
  bridge.Queue(CommandKind::ModelName, fake::Reply::Ok(std::vector<std::uint8_t>(600, 'n')));
  const DiscoveryResult result = Discover();
  EXPECT_EQ(result.labels.at(0), std::string(512, 'N') + "    (SN: 0xZX12AB)");
}

}  // namespace
}  // namespace duomark
