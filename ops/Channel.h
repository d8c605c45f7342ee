// The channel of an enclosure as its record describes it: every command of the
// operations goes through it, naming a disk by its port.
#pragma once

#include "bridge/EnclosureChannel.h"
#include "model/DeviceRecord.h"

namespace duomark {

EnclosureChannel ChannelOf(const DeviceRecord& record);

}  // namespace duomark
