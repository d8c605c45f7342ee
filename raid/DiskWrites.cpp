#include "raid/DiskWrites.h"

#include "bridge/Commands.h"

namespace duomark {

bool WriteConfigSectorAndFlush(const DeviceRecord& record, int p, const std::uint8_t* data512,
                               FlushWhen flush) {
  const bool written = WriteRaidInfoSector(record.DevicePath, data512, sector::kSize,
                                           record.DiskMaxLba[p], p, record.Is1394,
                                           record.Ports[p].Lba48);
  if (written || flush == FlushWhen::Always) FlushDiskCache(record.DevicePath, p);
  return written;
}

}  // namespace duomark
