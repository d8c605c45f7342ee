// Delete: blank the configuration sector of every member, or of one disk, and warm-boot.
#pragma once

#include "devices/DeviceRecord.h"

namespace duomark {

// The "Include MBR" rule: LBA 0 is blanked too, except on a consistent mirror, whose
// disks each still hold the whole volume.
bool IncludeMbrFor(const DeviceRecord& record);

// Blanks every present member's sector (and LBA 0 with includeMbr), port by port, each
// followed by a flush, then warm-boots. False at the first failed configuration write:
// later ports are not touched and no warm boot is sent. On false the user is told
// Texts::DeleteRaidFail.
bool DeleteArray(DeviceRecord& record, bool includeMbr);

// The same for one port (0 or 1). An absent port writes nothing and still warm-boots.
// False only when the configuration write failed, or for a port number outside 0..1
// (then nothing is sent at all).
bool DeleteDiskRaidInfo(DeviceRecord& record, int port, bool includeMbr);

}  // namespace duomark
