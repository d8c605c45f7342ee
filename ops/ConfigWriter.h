// Writing configuration sectors to the members: the one routine that writes and flushes
// a sector, the whole configuration of an array, and the stamp of a lone mirror member.
#pragma once

#include <cstdint>
#include <vector>

#include "model/DeviceRecord.h"

namespace duomark {

// Writers that stop at a failed write flush only after a success; writers that do not
// look at results flush in any case.
enum class FlushWhen { AfterSuccess, Always };

// Writes 512 bytes as port p's configuration sector, then flushes the disk's cache
// (whose result is not looked at). Returns the write's result.
bool WriteConfigSectorAndFlush(const DeviceRecord& record, int p, const std::uint8_t* data512,
                               FlushWhen flush = FlushWhen::AfterSuccess);

// Writes a whole configuration to every present member, port 0, 1, 2 in order, each
// write followed by a flush; stops at the first failed write. Fails with nothing sent and
// the in-memory sectors untouched when a present member cannot be addressed or the array
// would have no size.
bool WriteRaidConfiguration(DeviceRecord& record, int raidMode, int over2TB, int markSource, int sourcePort);

// Writes the in-memory sectors of `ports` (as StampSurvivingMembers chose them), each
// with its flush. Failures are not reported: the next status update stamps and writes
// again. Returns how many writes were sent.
int WriteStampedMembers(const DeviceRecord& record, const std::vector<int>& ports);

// Rereads the sectors of the disks that are present; a failed read or a sector without
// the signature leaves Valid 0, and each disk's DiskReadFailed says whether its read failed.
void RereadRaidInfoSectors(DeviceRecord& record);

}  // namespace duomark
