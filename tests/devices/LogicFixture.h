// A device table over the recording fake bridge, with a fixed clock, shared by the
// device and RAID logic tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bridge/DiskIdentity.h"
#include "bridge/RaidInfoSector.h"
#include "devices/DeviceRecord.h"
#include "devices/Discovery.h"
#include "devices/Texts.h"
#include "tests/support/LocalTime.h"
#include "tests/support/RecordingBridge.h"

namespace duomark::testing {

// Disk sizes in 512-byte sectors: 976773168 sectors come to about 465.8 GiB, which the tests
// expect as 465 GB, and 5860533168 sectors to about 2794.5 GiB, shown as 2794 GB.
inline constexpr std::uint64_t k500GBSectors = 976773168;
inline constexpr std::uint64_t k1TBSectors = 1953525168;
inline constexpr std::uint64_t k3TBSectors = 5860533168;
inline constexpr const char* kUsbPath = "usb\\vid_1e4e&pid_5678\\ZX12ab";

class LogicTest : public ::testing::Test {
 protected:
  // Every test starts with the local clock pinned to 2010-04-20 12:00:00, so the stamps the
  // configuration writer puts into sectors are reproducible.
  LogicTest() { SetClock(ClockAt(2010, 4, 20, 12, 0, 0)); }
  // Hands an empty callable back so the fixed clock does not carry over into later tests.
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
    // The exported last LBA follows disk 0, or disk 1 when slot 0 is empty; tests that need
    // another volume size overwrite it afterwards.
    box.capacityLastLba = disk0 ? disk0 - 1 : disk1 - 1;
    return box;
  }

  DiscoveryResult Discover() { return RunDiscovery(*table, texts); }

  // Discovers, writes a configuration through the real writer, and rediscovers.
  void Configure(int mode, int over2TB = 0) {
    Discover();
    // The write goes through record 0, so the box under test must be the first record the
    // preceding discovery produced; the second discovery reloads the freshly written sectors.
    ASSERT_TRUE(WriteRaidConfiguration(table->Record(0), mode, over2TB, 0, 0));
    Discover();
  }

  DeviceRecord& Record(int i = 0) { return table->Record(i); }

  // The configuration sector as the fake disk holds it.
  static std::array<std::uint8_t, 512>& DiskSector(fake::FakeEnclosure& box, int port) {
    fake::FakeDisk& disk = *box.disks[port];
    // Returned by reference, so tests edit the disk's bytes directly without any bridge command
    // being recorded; on a 500 GB disk the stamp test expects this sector at LBA 976773153.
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
        // Register addresses print as four upper-case hex digits, e.g. 0x1A becomes 001A.
        std::snprintf(address, sizeof address, "%04X", c.address);
        line += std::string(" ") + address;
      }
      lines.push_back(line);
    }
    return lines;
  }

  fake::RecordingBridge bridge;
  // Declared after the bridge, so it is constructed after it and destroyed before it.
  std::unique_ptr<DeviceTable> table = MakeDeviceTable();
  Texts texts;
};

inline std::string StampText(const RaidInfoSector& sec) {
  // The stamp is 14 ASCII digits from year to second, e.g. 2011-05-06 07:08:09 reads
  // 20110506070809.
  return std::string(reinterpret_cast<const char*>(sec.TimeStamp()), 14);
}
inline std::string StampText(const std::array<std::uint8_t, 512>& raw) {
  return std::string(reinterpret_cast<const char*>(raw.data() + sector::kTimeStamp), 14);
}
// An empty range (n = 0) counts as all zero.
inline bool AllZero(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace duomark::testing
