/*
 * Puts a configuration sector onto one member through WriteRaidInfoSector and flushes the disk
 * cache according to FlushWhen, and clears a sector's time stamp and partner identity for a mirror
 * member left alone.
 */
#include "raid/DiskWrites.h"

#include <cstring>

#include "bridge/Commands.h"

namespace duomark {

bool WriteConfigSectorAndFlush(const DeviceRecord& record, int p, const std::uint8_t* data512,
                               FlushWhen flush) {
  const bool written = WriteRaidInfoSector(record.DevicePath, data512, sector::kSize,
                                           record.DiskMaxLba[p], p, record.Is1394,
                                           record.Ports[p].Lba48);
  // With AfterSuccess a failed write is not flushed; Always flushes either way.
  if (written || flush == FlushWhen::Always) FlushDiskCache(record.DevicePath, p);
  return written;
}

void StampAsLoneMember(RaidInfoSector& sec, const char* digits14) {
  // All 16 stamp bytes are zeroed so the two after the 14 digits end up zero.
  std::memset(sec.bytes + sector::kTimeStamp, 0, sector::kTimeStampSize);
  std::memcpy(sec.bytes + sector::kTimeStamp, digits14, 14);
  std::memset(sec.bytes + sector::kPartnerSerial, 0, sector::kPartnerSerialSize);
  std::memset(sec.bytes + sector::kPartnerModel, 0, sector::kPartnerModelSize);
}

}  // namespace duomark
