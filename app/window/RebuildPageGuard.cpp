/*
 * Decides from an enclosure's record whether the Rebuild page may stay open, by mode, disk count
 * and sectors.
 */
#include "app/window/RebuildPageGuard.h"

namespace duomark::app {

bool QualifiesForRebuild(const DeviceRecord& record) {
  if (record.Mode == kModeRaid1 && record.DiskCount >= 2) return true;
  return record.DiskCount == 2 &&
         (record.Sectors[0].RaidMode() == kModeRaid1 || record.Sectors[1].RaidMode() == kModeRaid1);
}

}  // namespace duomark::app
