// The operations that change an enclosure's configuration: create or apply a mode,
// delete the array or one disk's RAID information, and request a mirror rebuild. Each
// writes through the bridge and, when its writes succeeded, warm-boots the bridge so
// that the firmware takes the new configuration up.
#pragma once

#include "model/DeviceRecord.h"

namespace duomark {

// What an operation did: whether every configuration write succeeded, and then whether
// the bridge accepted its warm boot. Tests as true when the writes succeeded.
struct OperationOutcome {
  bool written = false;
  bool warmBooted = false;
  explicit operator bool() const { return written; }
};

// Writes the configuration for `raidMode`, blanks LBA 0-63 unless a mirror becomes JBOD,
// and warm-boots. Not written at the first failed configuration write: members written
// before keep the new sector, and no wipe or warm boot follows. A member that cannot be
// addressed fails it before anything is sent.
OperationOutcome ApplyRaidMode(DeviceRecord& record, int raidMode, bool over2TB);

// Blanks every present member's sector (and LBA 0 with includeMbr), port by port, each
// followed by a flush, then warm-boots. Not written at the first failed configuration
// write: later ports are not touched and no warm boot is sent; a member that cannot be
// addressed fails it before anything is sent.
OperationOutcome DeleteArray(DeviceRecord& record, bool includeMbr);

// The same for one port (0 or 1). An absent port writes nothing and still warm-boots.
// Not written only when the configuration write failed or the port cannot be addressed,
// or for a port number outside 0..1 (then nothing is sent at all).
OperationOutcome DeleteDiskRaidInfo(DeviceRecord& record, int port, bool includeMbr);

// Rewrites every present member with the source sector's mode and Over 2TB flag and the
// rebuild mark on the source, then warm-boots; the enclosure copies the data itself.
OperationOutcome RequestRebuild(DeviceRecord& record, int source);

// How many commands each operation above sends when every one of them succeeds (a
// failure ends it sooner): to tell how far it has come. A warm boot alone is one.
int ApplyCommandCount(const DeviceRecord& record, int raidMode);
int DeleteArrayCommandCount(const DeviceRecord& record, bool includeMbr);
int DeleteDiskCommandCount(const DeviceRecord& record, int port, bool includeMbr);
int RebuildRequestCommandCount(const DeviceRecord& record);

}  // namespace duomark
