/*
 * Builds an enclosure's command channel from its record's path, Is1394 flag, and each port's
 * DiskMaxLba and Lba48.
 */
#include "ops/Channel.h"

namespace duomark {

EnclosureChannel ChannelOf(const DeviceRecord& record) {
  std::array<DiskAddress, kDisks> disks{};
  for (std::size_t p = 0; p < disks.size(); ++p) disks[p] = {record.DiskMaxLba[p], record.Ports[p].Lba48};
  return EnclosureChannel(PathOf(record), record.Is1394, disks);
}

}  // namespace duomark
