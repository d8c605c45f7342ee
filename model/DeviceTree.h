// The device tree of the information view: one node per enclosure with its disks.
#pragma once

#include <string>
#include <vector>

#include "model/DeviceRecord.h"
#include "model/Texts.h"

namespace duomark {

struct TreeNode {
  std::string text;
  std::vector<TreeNode> children;
};

// Whether record d's node names its bridge (by product identification) above its
// members, rather than listing the disks on their own: every mode but JBOD.
bool TreeShowsBridge(const DeviceRecord& record);

// One top-level node per record, meant to be shown fully expanded. `productIds[d]` is the
// bridge's 24-character vendor and product identification, where TreeShowsBridge.
std::vector<TreeNode> BuildDeviceTree(const DeviceTable& table, const Texts& texts,
                                      const std::vector<std::string>& productIds);

}  // namespace duomark
