// Records filled as discovery fills them from the disks' IDENTIFY data, without a
// bridge: for the rules that only read a record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "model/DeviceRecord.h"
#include "protocol/AtaIdentity.h"
#include "protocol/RaidInfoSector.h"
#include "tests/support/IdentifyData.h"

namespace duomark::testing {

// Port p with no disk, as a discovery starts it.
inline void ClearPort(DeviceRecord& record, int p) {
  record.Ports[p] = PortState{};
  record.DiskReadFailed[p] = 0;
  std::memset(record.Identify[p].data(), 0, sizeof(record.Identify[p]));
  std::memset(record.DiskModel[p].data(), 0, sizeof(record.DiskModel[p]));
  std::memset(record.DiskSerial[p].data(), 0, sizeof(record.DiskSerial[p]));
  record.DiskMaxLba[p] = 0;
  record.DiskCapacityGB[p] = 0;
}

// Port p after discovery's IDENTIFY: a present disk with its identity, or, for a null
// block, a present disk whose IDENTIFY failed (no identity and a last LBA of 0).
inline void PutDisk(DeviceRecord& record, int p, const IdentifyBlock* id) {
  ClearPort(record, p);
  record.Ports[p].Present = 1;
  record.DiskReadFailed[p] = id == nullptr ? 1 : 0;
  if (id != nullptr) {
    std::memcpy(record.Identify[p].data(), id->data(), sizeof(record.Identify[p]));
    record.Ports[p].Lba48 = IdentifyLba48(id->data());
    record.DiskMaxLba[p] = IdentifyMaxLba(id->data());
    record.DiskCapacityGB[p] = IdentifyCapacityMiB(id->data()) >> 10;
    std::memcpy(record.DiskModel[p].data(), id->data() + identify::kModel, sizeof(record.DiskModel[p]));
    std::memcpy(record.DiskSerial[p].data(), id->data() + identify::kSerial, sizeof(record.DiskSerial[p]));
  }
  record.DiskCount = record.Ports[0].Present + record.Ports[1].Present;
  record.BothDisksPresent = record.DiskCount >= 2 ? 1 : 0;
}

// An enclosure with a disk of each size on ports 0 and 1 (0 = empty slot).
inline DeviceRecord TwoDiskRecord(std::uint64_t sectors0, std::uint64_t sectors1,
                                  const std::string& path = "USB#0001") {
  DeviceRecord record;
  std::strncpy(record.DevicePath, path.c_str(), sizeof(record.DevicePath) - 1);
  record.Is1394 = path.rfind("1394", 0) == 0 ? 1 : 0;
  const IdentifyBlock disks[2] = {IdentifyData(sectors0, "MODEL ZERO", "SERIAL0"),
                                  IdentifyData(sectors1, "MODEL ONE", "SERIAL1")};
  const std::uint64_t sizes[2] = {sectors0, sectors1};
  for (int p = 0; p < 2; ++p)
    if (sizes[p] != 0) PutDisk(record, p, &disks[p]);
  return record;
}

// Both members' sectors in memory as the configuration writer builds them for `mode`:
// each with its port, the partner's identity, one array size and one stamp. The
// members must be large enough for the mode.
inline void PutConfiguration(DeviceRecord& record, int mode, int over2TB = 0,
                             const char* stamp14 = "20100420120000") {
  const std::uint64_t size = ComputeArraySize(mode, over2TB, MemberExtents(record)).value();
  for (int p = 0; p < 2; ++p) {
    BuildRaidInfoSector(record.Sectors[p], mode, p, over2TB, record.DiskSerial[p].data(), record.DiskModel[p].data());
    SetPartnerIdentity(record.Sectors[p], record.Identify[1 - p].data());
    record.Sectors[p].SetArraySize(size);
    SetTimeStamp(record.Sectors[p], stamp14);
  }
}

}  // namespace duomark::testing
