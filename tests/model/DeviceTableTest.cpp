// The device table's clearing rules.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "model/DeviceRecord.h"

namespace duomark {
namespace {

bool AllZero(const DeviceRecord& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = 0; i < sizeof(record); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

void Scribble(DeviceTable& table) {
  for (int i : {0, 7, kMaxDevices - 1}) {
    std::memset(static_cast<void*>(&table.Record(i)), 0xA5,
                sizeof(DeviceRecord));
  }
  table.DeviceCount = 8;
  table.IdListCount = 9;
  table.HotSwapFlags[3] = 1;
  table.PortSnapshots[3][1].Present = 1;
}

TEST(DeviceTable, StartsEmpty) {
  auto table = MakeDeviceTable();
  EXPECT_EQ(table->DeviceCount, 0);
  for (const auto& record : table->Records()) ASSERT_TRUE(AllZero(record));
}

// Discovery clears every record and the count, but the per-position arrays survive:
// a hot-swap flag waits for the status update of its position.
TEST(DeviceTable, DiscoveryClearLeavesPositionStateAlone) {
  auto table = MakeDeviceTable();
  Scribble(*table);
  table->ClearRecords();
  EXPECT_EQ(table->DeviceCount, 0);
  for (const auto& record : table->Records()) ASSERT_TRUE(AllZero(record));
  EXPECT_EQ(table->HotSwapFlags[3], 1);
  EXPECT_EQ(table->PortSnapshots[3][1].Present, 1);
  EXPECT_EQ(table->IdListCount, 9);
}

// A clear stops at the furthest record handed out, and that mark never moves back:
// a reference kept from before one clear and written after it is still cleared.
TEST(DeviceTable, ClearReachesARecordWrittenThroughAnOldReference) {
  auto table = MakeDeviceTable();
  DeviceRecord& kept = table->Record(40);
  table->Record(2).DiskCount = 2;
  table->ClearRecords();
  kept.Mode = 5;
  std::memset(kept.SerialText, 'x', sizeof(kept.SerialText));
  table->ClearRecords();
  for (const auto& record : table->Records()) ASSERT_TRUE(AllZero(record));
}

TEST(DeviceTable, WindowCreationClearsEverything) {
  auto table = MakeDeviceTable();
  Scribble(*table);
  table->ClearAll();
  EXPECT_EQ(table->DeviceCount, 0);
  EXPECT_EQ(table->IdListCount, 0);
  for (const auto& record : table->Records()) ASSERT_TRUE(AllZero(record));
  for (int flag : table->HotSwapFlags) ASSERT_EQ(flag, 0);
  for (const auto& ports : table->PortSnapshots) {
    for (const auto& port : ports) ASSERT_EQ(port.Present | port.PacketDevice | port.Lba48, 0);
  }
}

TEST(DeviceTable, RecordsOutsideTheTableAreRefused) {
  auto table = MakeDeviceTable();
  EXPECT_NO_THROW(table->Record(255));
  EXPECT_THROW(table->Record(256), std::out_of_range);
  EXPECT_THROW(table->Record(-1), std::out_of_range);
}

TEST(RaidModeNames, NameEveryCode) {
  const char* expected[] = {"Not Config.", "RAID 0", "RAID 1", "SPAN", "SPAN", "JBOD"};
  for (int mode = 0; mode < 6; ++mode) EXPECT_STREQ(RaidModeName(mode), expected[mode]);
  EXPECT_STREQ(RaidModeName(6), "Unknown");
  EXPECT_STREQ(RaidModeName(-1), "Unknown");
}

// A copy is whole, and copying over a table that reached further leaves nothing of it.
TEST(DeviceTable, CopyIsWholeAndReplacesEveryRecord) {
  auto source = MakeDeviceTable();
  Scribble(*source);
  auto copy = std::make_unique<DeviceTable>(*source);
  for (int i = 0; i < kMaxDevices; ++i) {
    ASSERT_EQ(std::memcmp(&copy->Record(i), &source->Record(i), sizeof(DeviceRecord)), 0) << i;
  }
  EXPECT_EQ(copy->IdListCount, 9);
  EXPECT_EQ(copy->HotSwapFlags[3], 1);

  auto fresh = MakeDeviceTable();
  fresh->Record(1).DiskCount = 2;
  *copy = *fresh;
  EXPECT_EQ(copy->DeviceCount, 0);
  EXPECT_EQ(copy->Record(1).DiskCount, 2);
  for (int i : {0, 7, kMaxDevices - 1}) EXPECT_TRUE(AllZero(copy->Record(i))) << i;
}

}  // namespace
}  // namespace duomark
