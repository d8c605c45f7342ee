// Delete: blank the configuration sector of every member, or of one disk, and warm-boot.
#pragma once

#include "devices/DeviceRecord.h"
#include "raid/Apply.h"

namespace duomark {

// The "Include MBR" rule: LBA 0 is blanked too, except on a consistent mirror, whose
// disks each still hold the whole volume.
bool IncludeMbrFor(const DeviceRecord& record);

// Blanks every present member's sector (and LBA 0 with includeMbr), port by port, each
// followed by a flush, then warm-boots. Not written at the first failed configuration
// write: later ports are not touched and no warm boot is sent; a member that cannot be
// addressed fails it before anything is sent. When not written the user is told
// Texts::DeleteRaidFail.
OperationOutcome DeleteArray(DeviceRecord& record, bool includeMbr);

// The same for one port (0 or 1). An absent port writes nothing and still warm-boots.
// Not written only when the configuration write failed or the port cannot be addressed,
// or for a port number outside 0..1 (then nothing is sent at all).
OperationOutcome DeleteDiskRaidInfo(DeviceRecord& record, int port, bool includeMbr);

}  // namespace duomark
