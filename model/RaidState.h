// An enclosure's RAID state, derived from its two configuration sectors and the disks
// actually present; the bridge does not report it. Pure rules over one record: the one
// value they need from the bridge, the volume's capacity, is asked for through a rule
// the caller supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/DeviceRecord.h"

namespace duomark {

// RAID 0 and SPAN lose the whole volume with a member: such an array is broken, while a
// mirror missing a member is degraded.
inline bool IsBrokenModeCode(int mode) {
  return mode == kModeRaid0 || mode == kModeSpan || mode == kModeSpanWritten;
}

// The exported volume's capacity in GB by the capacity rule with the sector's Over 2TB
// flag. Evaluation asks for it exactly where the rule applies, as often as it applies, so
// the caller's bridge commands follow the rule's order.
using CapacityRule = std::function<std::int32_t(int over2TB)>;

// Sets ValidSectorCount, the three mismatch flags, RebuildActive, RebuildSourcePort,
// Degraded, Broken, Mode, ArrayCapacityGB and BothDisksPresent. While the position's
// hot-swap flag is set the mode is not taken from the sectors.
void EvaluateRaidState(DeviceRecord& record, bool hotSwapFlagged, const CapacityRule& capacity);

// Ports present now that the snapshot of the last discovery had absent.
struct ChangedPorts {
  bool port0 = false;
  bool port1 = false;
};

// Settles the shown mode of an inconsistent or hot-swapped record at position s: a
// degraded or hot-swapped mirror reads as RAID 1 again. Clears the position's hot-swap flag.
ChangedPorts ResolveSelectedMode(DeviceTable& table, int s, const CapacityRule& capacity);

// A degraded mirror with exactly one valid sector: the present disks get a fresh time
// stamp and no partner identity in memory, so a returning partner reads as older and as
// a stranger. Returns the ports whose sector is then written: only disks that hold a valid
// sector, since a present disk without one is no member (it may be a fresh disk with
// data). Nothing is stamped while a present disk could not be read: it may be a healthy
// partner.
std::vector<int> StampSurvivingMembers(DeviceRecord& record);
// Whether StampSurvivingMembers would stamp anything.
bool StampDue(const DeviceRecord& record);

}  // namespace duomark
