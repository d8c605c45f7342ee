// Whether each operation is offered for an enclosure as its status update settled it:
// nullopt, or the refusal with its figures. The session checks an operation with these
// before it asks anything, and again on what it reads under the enclosure's lock.
#pragma once

#include <optional>

#include "model/DeviceRecord.h"
#include "model/Refusal.h"
#include "model/StatusSnapshot.h"

namespace duomark {

// Create or apply the mode of choice `modeChoice` (an item of ModeChoiceTable).
std::optional<Refusal> ApplyRefusal(const DeviceRecord& record, int deviceCount, int modeChoice, bool over2TB);
std::optional<Refusal> DeleteArrayRefusal(const StatusSnapshot& status);
std::optional<Refusal> DeleteDiskRefusal(const DeviceRecord& record, const StatusSnapshot& status, int port);
std::optional<Refusal> RequestRebuildRefusal(const DeviceRecord& record, const StatusSnapshot& status, int source);

}  // namespace duomark
