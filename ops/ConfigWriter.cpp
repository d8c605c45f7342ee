#include "ops/ConfigWriter.h"

#include <cstring>

#include "ops/Channel.h"
#include "protocol/TimeStamp.h"

namespace duomark {

bool WriteConfigSectorAndFlush(const DeviceRecord& record, int p, const std::uint8_t* data512, FlushWhen flush) {
  const EnclosureChannel channel = ChannelOf(record);
  const bool written = channel.WriteRaidInfo(p, data512);
  if (written || flush == FlushWhen::Always) channel.Flush(p);
  return written;
}

bool WriteRaidConfiguration(DeviceRecord& record, int raidMode, int over2TB, int markSource, int sourcePort) {
  // Checked before anything is built or sent: a member the commands cannot reach would
  // fail only after its partner got the new sector, and its last LBA of 0 would give
  // the partner a wrapped array size.
  const std::optional<std::uint64_t> arraySize = ComputeArraySize(raidMode, over2TB, MemberExtents(record));
  if (!arraySize || !MembersAddressable(record)) return false;

  // One stamp for every member, so the halves of a mirror read as written together.
  char stamp[15] = {};
  FormatTimeStamp(stamp);
  for (int p = 0; p < kDisks; ++p) {
    if (!record.Ports[p].Present) continue;
    BuildRaidInfoSector(record.Sectors[p], raidMode, p, over2TB, record.DiskSerial[p].data(), record.DiskModel[p].data());
    SetTimeStamp(record.Sectors[p], stamp);
  }
  // Each sector names the disk on the other port; an empty port gives zeros.
  SetPartnerIdentity(record.Sectors[1], record.Identify[0].data());
  SetPartnerIdentity(record.Sectors[0], record.Identify[1].data());
  record.Sectors[0].SetArraySize(*arraySize);
  record.Sectors[1].SetArraySize(*arraySize);
  if (markSource != 0 && sourcePort >= 0 && sourcePort < kDisks)
    record.Sectors[sourcePort].bytes[sector::kRebuildMark] = sector::kRebuildMarkBit;

  bool wroteAny = false;
  for (int p = 0; p < kDisks; ++p) {
    if (!record.Ports[p].Present) continue;
    // A failed flush is not reported: the sector itself was accepted.
    if (!WriteConfigSectorAndFlush(record, p, record.Sectors[p].bytes)) return false;
    wroteAny = true;
  }
  return wroteAny;
}

int WriteStampedMembers(const DeviceRecord& record, const std::vector<int>& ports) {
  for (const int p : ports) WriteConfigSectorAndFlush(record, p, record.Sectors[p].bytes, FlushWhen::Always);
  return static_cast<int>(ports.size());
}

void RereadRaidInfoSectors(DeviceRecord& record) {
  const EnclosureChannel channel = ChannelOf(record);
  for (int p = 0; p < kDisks; ++p) {
    if (!record.Ports[p].Present) continue;
    std::uint8_t raw[sector::kSize] = {};
    // Whatever a failed read left behind is not a sector: only Valid drops to 0.
    const bool read = channel.ReadRaidInfo(p, raw);
    if (!read) std::memset(raw, 0, sizeof raw);
    record.DiskReadFailed[p] = !read;
    AcceptRaidInfoSector(raw, record.Sectors[p]);
  }
}

}  // namespace duomark
