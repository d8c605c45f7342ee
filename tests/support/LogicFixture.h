// A device table over the recording fake bridge, with a fixed clock: the operations'
// tests and the session's run discovery and write configurations through it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "model/DeviceRecord.h"
#include "model/Texts.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"
#include "protocol/RaidInfoSector.h"
#include "protocol/TimeStamp.h"
#include "tests/support/LocalTime.h"
#include "tests/support/RecordData.h"
#include "tests/support/RecordingBridge.h"
#include "tests/support/SectorFields.h"

namespace duomark::testing {

inline constexpr std::uint64_t k500GBSectors = 976773168;
inline constexpr std::uint64_t k1TBSectors = 1953525168;
inline constexpr std::uint64_t k3TBSectors = 5860533168;
inline constexpr const char* kUsbPath = "usb\\vid_1e4e&pid_5678\\ZX12ab";

// Fills the record's path and per-port disk data from a simulated enclosure, as a
// discovery would after reading the presence registers and IDENTIFY data; sectors
// and verdicts are left alone.
inline void FillRecordFromEnclosure(DeviceRecord& record, const fake::FakeEnclosure& box) {
  std::memset(record.DevicePath, 0, sizeof(record.DevicePath));
  std::strncpy(record.DevicePath, box.path.c_str(), sizeof(record.DevicePath) - 1);
  record.Is1394 = box.path.rfind("1394", 0) == 0 ? 1 : 0;
  record.DiskCount = record.BothDisksPresent = 0;
  for (int p = 0; p < 2; ++p) ClearPort(record, p);
  for (int p = 0; p < 2; ++p) {
    if (!box.disks[p]) continue;
    const fake::FakeDisk& disk = *box.disks[p];
    PutDisk(record, p, disk.identifyFails ? nullptr : &disk.identify);
  }
}

class LogicTest : public ::testing::Test {
 protected:
  LogicTest() { SetClock(ClockAt(2010, 4, 20, 12, 0, 0)); }
  ~LogicTest() override { SetLocalClock({}); }

  void SetClock(std::tm now) {
    SetLocalClock([now] { return now; });
  }

  // An enclosure with one disk per given sector count (0 = empty slot).
  fake::FakeEnclosure& AddBox(const std::string& path, std::uint64_t disk0, std::uint64_t disk1,
                              const std::string& chip = "k652") {
    fake::FakeEnclosure& box = bridge.AddEnclosure(path);
    box.SetInquiry("TARNWICK", "DUOMARK 2 BRIDGE", chip);
    box.modelName = "Duomark Bridge";
    if (disk0) box.disks[0] = fake::FakeDisk::WithSectors(disk0, "MODEL ALPHA", "SERIAL-A0001");
    if (disk1) box.disks[1] = fake::FakeDisk::WithSectors(disk1, "MODEL BETA", "SERIAL-B0002");
    box.capacityLastLba = disk0 ? disk0 - 1 : disk1 - 1;
    return box;
  }

  DiscoveryResult Discover() { return RunDiscovery(*table, texts); }

  // Discovers, writes a configuration through the real writer, and rediscovers.
  void Configure(int mode, int over2TB = 0) {
    Discover();
    ASSERT_TRUE(WriteRaidConfiguration(table->Record(0), mode, over2TB, 0, 0));
    Discover();
  }

  DeviceRecord& Record(int i = 0) { return table->Record(i); }

  // The configuration sector as the fake disk holds it.
  static std::array<std::uint8_t, 512>& DiskSector(fake::FakeEnclosure& box, int port) {
    fake::FakeDisk& disk = *box.disks[port];
    return disk.sectors[disk.MaxLba() - sector::kOffsetFromMaxLba];
  }
  static std::array<std::uint8_t, 512> DiskLba(const fake::FakeEnclosure& box, int port,
                                               std::uint64_t lba) {
    return box.disks[port]->Sector(lba);
  }

  // One short line per command, e.g. "SectorWrite p1 lba=976773153", for sequence checks.
  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    for (const fake::Command& c : bridge.Commands()) {
      std::string line = fake::KindName(c.kind);
      if (c.port >= 0) line += " p" + std::to_string(c.port);
      if (c.kind == fake::CommandKind::SectorRead || c.kind == fake::CommandKind::SectorWrite)
        line += " lba=" + std::to_string(c.lba);
      if (c.kind == fake::CommandKind::RegisterRead) {
        char address[8];
        std::snprintf(address, sizeof address, "%04X", c.address);
        line += std::string(" ") + address;
      }
      lines.push_back(line);
    }
    return lines;
  }

  fake::RecordingBridge bridge;
  std::unique_ptr<DeviceTable> table = MakeDeviceTable();
  Texts texts;
};

}  // namespace duomark::testing
