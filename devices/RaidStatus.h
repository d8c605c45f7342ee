// An enclosure's RAID state, derived from its two configuration sectors and the disks
// actually present; the bridge does not report it.
#pragma once

#include <cstdint>

#include "devices/DeviceRecord.h"

namespace duomark {

// RAID 0 and SPAN lose the whole volume with a member: such an array is broken, while a
// mirror missing a member is degraded.
inline bool IsBrokenModeCode(int mode) {
  return mode == kModeRaid0 || mode == kModeSpan || mode == kModeSpanWritten;
}

// READ CAPACITY(10) in GB; when `over2TB` is set and that reaches 2047 GB, READ
// CAPACITY(16) instead (2047, not 2048: the 10-byte answer tops out just below 2 TiB).
void ApplyCapacityRule(DeviceRecord& record, int over2TB);

// Sets ValidSectorCount, the three mismatch flags, RebuildActive, RebuildSourcePort,
// Degraded, Broken, Mode, ArrayCapacityGB and BothDisksPresent. While the position's
// hot-swap flag is set the mode is not taken from the sectors.
void EvaluateRaidState(DeviceRecord& record, bool hotSwapFlagged);
void EvaluateRaidState(DeviceTable& table, int t);

// Ports present now that the snapshot of the last discovery had absent.
struct ChangedPorts {
  bool port0 = false;
  bool port1 = false;
};

// Settles the shown mode of an inconsistent or hot-swapped selection: a degraded or
// hot-swapped mirror reads as RAID 1 again. Clears the position's hot-swap flag.
ChangedPorts ResolveSelectedMode(DeviceTable& table, int s);

// A degraded mirror with exactly one valid sector: the present disks get a fresh time
// stamp and no partner identity, so a returning partner reads as older and as a stranger.
// Only disks that hold a valid sector are written; a present disk without one is not a
// member (it may be a freshly inserted disk with data) and only its in-memory copy is
// stamped. Nothing is stamped while a present disk could not be read, and nothing at all
// with writeToDisk false (read-only shows the disks' own stamps). Returns how many sector
// writes it sent.
int StampSurvivingMembers(DeviceRecord& record, bool writeToDisk = true);

}  // namespace duomark
