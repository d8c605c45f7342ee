/*
 * Builds the display tree from the device table: one node per record, labelled with its 1-based
 * number and bus. Under it come either the present disks directly (JBOD) or one bridge node that
 * holds them. PortLine writes each disk line as a letter, the 0-based port and the disk's model
 * text.
 */
#include "model/DeviceTree.h"

#include "model/Identifiers.h"

namespace duomark {

namespace {

// "P0: <model>" or "M1: <model>". Built by appending: GCC 12 at -O3 reports a false
// overlap (-Wrestrict) for a literal added to a temporary string.
std::string PortLine(char letter, int p, const DeviceRecord& record) {
  std::string line(1, letter);
  line += std::to_string(p);
  line += ": ";
  line += AtaText(record.DiskModel[p].data(), kModelSize);
  return line;
}

}  // namespace

bool TreeShowsBridge(const DeviceRecord& record) { return record.Mode != kModeJbod; }

std::vector<TreeNode> BuildDeviceTree(const DeviceTable& table, const Texts& texts,
                                      const std::vector<std::string>& productIds) {
  std::vector<TreeNode> tree;
  for (int d = 0; d < table.DeviceCount; ++d) {
    const DeviceRecord& record = table.Record(d);
    // Record d shows as number d+1; the first record, if it is on 1394, reads "<szDevice> 1
    // (1394)".
    TreeNode device{texts.szDevice + " " + std::to_string(d + 1) + " (" + (record.Is1394 ? "1394" : "USB") + ")",
                    {}};
    if (!TreeShowsBridge(record)) {
      for (int p = 0; p < kDisks; ++p)
        if (record.Ports[p].Present) device.children.push_back({PortLine('P', p, record), {}});
    } else {
      // A record without an entry in productIds gets an empty identification, so its bridge line
      // begins with the spaces.
      const std::string ids = static_cast<std::size_t>(d) < productIds.size() ? productIds[static_cast<std::size_t>(d)]
                                                                                : std::string();
      TreeNode bridge{ids + "    (SN: 0x" + UpperAscii(SerialOf(record)) + ")", {}};
      for (int p = 0; p < kDisks; ++p)
        if (record.Ports[p].Present) bridge.children.push_back({PortLine('M', p, record), {}});
      device.children.push_back(std::move(bridge));
    }
    tree.push_back(std::move(device));
  }
  return tree;
}

}  // namespace duomark
