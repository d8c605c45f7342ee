// The status update of one enclosure: its inconsistent mode settled (which reads the
// volume's capacity) and, where writes are allowed, a degraded mirror's surviving disk
// stamped; then what the status display shows of it.
#pragma once

#include <functional>

#include "model/DeviceRecord.h"
#include "model/RaidState.h"
#include "model/StatusSnapshot.h"
#include "model/Texts.h"

namespace duomark {

// Whether a flow may write to the disks: a read-only look sends no write at all.
enum class Writes { Allowed, None };

// The status update of the record at position s. The volume's capacity comes from the
// bridge unless `capacity` gives it.
StatusSnapshot UpdateStatus(DeviceTable& table, int s, const StatusChoices& choices, const Texts& texts,
                            Writes writes, const CapacityRule& capacity = {});

}  // namespace duomark
