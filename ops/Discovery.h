// Discovery: finds the attached enclosures and rebuilds the device table from scratch,
// reading every disk's identity and configuration sector and evaluating each enclosure.
#pragma once

#include <string>
#include <vector>

#include "bridge/Commands.h"
#include "model/DeviceRecord.h"
#include "model/DeviceTree.h"
#include "model/RaidState.h"
#include "model/Texts.h"

namespace duomark {

// The capacity rule read from the bridge: READ CAPACITY(10) in GB; when the sector's
// Over 2TB flag is set and that reaches 2047 GB, READ CAPACITY(16) instead (2047, not
// 2048: the 10-byte answer tops out just below 2 TiB).
std::int32_t VolumeCapacityGB(const DeviceRecord& record, int over2TB);
CapacityRule CapacityRuleFor(const DeviceRecord& record);

// Clears every record, then keeps the bridges of chip family 5, 7 or 8 in list order,
// one record per enclosure (the first identifier listed wins). Unterminated and empty
// slots are passed over without a call. A bridge whose inquiry fails is noted in
// UnansweredIds instead, unless another identifier of its enclosure is kept.
void KeepBridges(DeviceTable& table, const IdentifierList& list);

// Sets the record's SerialText (at most 21 characters, case as found) and returns the
// device list label.
std::string LabelRecord(DeviceRecord& record);

// Reads presence, IDENTIFY data and configuration sectors of record t, evaluates its
// state and takes its port snapshot. A bridge that does not answer the gate register
// keeps Mode 0, no ports and its previous snapshot.
void ExaminePorts(DeviceTable& table, int t);

struct DiscoveryResult {
  std::vector<std::string> labels;  // item t of the device list is record t
  std::vector<TreeNode> tree;
  // The library could not list the enclosures at all (not merely none attached).
  bool listingFailed = false;
  // No enclosure kept: the display is reset and the status update is not run.
  bool Empty() const { return labels.empty(); }
};
DiscoveryResult RunDiscovery(DeviceTable& table, const Texts& texts);

}  // namespace duomark
