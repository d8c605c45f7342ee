// Whether the Rebuild page may stay open for an enclosure.
#pragma once

#include "devices/DeviceRecord.h"

namespace duomark::app {

// A mirror with both disks, or two disks of which at least one carries a RAID 1
// sector (a broken mirror whose partner can be rebuilt).
bool QualifiesForRebuild(const DeviceRecord& record);

}  // namespace duomark::app
