// The enclosures a new user finds, the shipped scenario "demo"
// (emulator/scenarios/demo.json): a healthy RAID 1 of two 500 GB disks, a RAID 0 of
// two 1 TB disks, a 1394 enclosure with one unconfigured 3 TB disk, and a RAID 1
// whose second member is missing.
#pragma once

#include <vector>

#include "emulator/Control.h"
#include "emulator/EventChannel.h"
#include "emulator/StateStore.h"

namespace duomark::emu {

// Adds the demo enclosures to the (locked, empty) store; their arrivals go to `events`.
Outcome BuildDemoSet(StateStore& store, std::vector<DiskEvent>& events);

}  // namespace duomark::emu
