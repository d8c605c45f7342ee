// The viewer's two text boxes after the sectors are read again.
#include <gtest/gtest.h>

#include "model/SectorDump.h"
#include "ops/ConfigWriter.h"
#include "tests/support/LogicFixture.h"

namespace duomark {
namespace {

using fake::CommandKind;
using testing::k500GBSectors;
using testing::kUsbPath;

const std::string kHyphens(35, '-');

class ViewerTest : public testing::LogicTest {};

TEST_F(ViewerTest, Over2TBMirrorMemberEndsWithOptionAndVendorTag) {
  AddBox(kUsbPath, k500GBSectors, k500GBSectors);
  Configure(kModeRaid1, 1);
  const auto boxes = ViewerLines(Record(0));
  ASSERT_EQ(boxes[0].size(), 34u);
  EXPECT_EQ(boxes[0].back(), "01F0h : 01 00 00 00 00 00 00 00 4B 65 6C 76 61 6E 65 20");
  EXPECT_EQ(boxes[1][2].substr(0, 19), "0000h : 4B 56 02 01");
}

TEST_F(ViewerTest, OnlyPresentPortsGetLinesAndAFailedRereadShowsNoConfiguration) {
  auto& box = AddBox(kUsbPath, 0, k500GBSectors);
  Configure(kModeRaid1);
  ASSERT_EQ(Record(0).Sectors[1].Valid(), 1);
  const RaidInfoSector before = Record(0).Sectors[1];

  // The re-read fails but leaves the old sector in the buffer: still not a sector.
  const auto onDisk = DiskSector(box, 1);
  bridge.Queue(CommandKind::SectorRead, fake::Reply{0, {onDisk.begin(), onDisk.end()}, 0});
  bridge.ClearCalls();
  RereadRaidInfoSectors(Record(0));
  EXPECT_EQ(bridge.Commands(CommandKind::SectorRead).size(), 1u);
  EXPECT_EQ(Record(0).Sectors[1].Valid(), 0);
  // Only Valid changes; the bytes stay for nobody to use.
  EXPECT_EQ(std::memcmp(before.bytes, Record(0).Sectors[1].bytes, 512), 0);

  const auto boxes = ViewerLines(Record(0));
  EXPECT_TRUE(boxes[0].empty());
  EXPECT_EQ(boxes[1], (std::vector<std::string>{"Disk 1", kHyphens, "Non-Configuration Disk"}));

  RereadRaidInfoSectors(Record(0));
  EXPECT_EQ(Record(0).Sectors[1].Valid(), 1);
}

}  // namespace
}  // namespace duomark
