// Discovery: finds the attached enclosures and rebuilds the device table from scratch.
//
// RunDiscovery is the whole refresh without the widgets: the window copies the labels
// into its device list and the tree into its tree view, then runs the status update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/DeviceRecord.h"
#include "devices/Texts.h"

namespace duomark {

inline constexpr int kIdListSlots = 256;
inline constexpr int kIdSlotSize = 64;
inline constexpr const char* kNoDeviceText = "No available device!!!";
// Room for the model name the library writes, and for the parsed identifier pieces.
inline constexpr int kNameBufferSize = 512;

// What GetUsbIdList delivered. `count` is the library's answer held to 0..256; a slot
// whose 64 bytes carry no terminating zero is nullopt, because no call may be made with it.
struct IdentifierList {
  std::int32_t count = 0;
  std::vector<std::optional<std::string>> slots;
};
IdentifierList ReadIdentifierList();

// Two identifiers denote one enclosure: for two 1394 identifiers, equal text after the
// last backslash (the whole text when there is none); otherwise exact equality.
bool SameEnclosure(std::string_view a, std::string_view b);
// The text SameEnclosure compares, as one key: two identifiers denote one enclosure
// exactly when their keys are equal, so a discovery finds repeats by look-up.
std::string EnclosureKey(std::string_view identifier);

// The identifier pieces. A piece whose delimiters are missing is empty, so a malformed
// identifier never yields text from outside itself.
std::string ParseUsbSerial(std::string_view identifier);   // 9 characters after "pid"'s p
std::string Parse1394Vendor(std::string_view identifier);  // first '\' .. next '&'
std::string Parse1394Model(std::string_view identifier);   // first '&' .. next '\'
std::string Parse1394Serial(std::string_view identifier);  // after the second '\'

// Only a-z become A-Z; every other byte stays.
std::string UpperAscii(std::string_view text);

// KVGetModelNameEx into a 512-byte buffer that starts out holding `initial`; a call that
// writes nothing leaves that text.
std::string QueryModelName(const char* devicePath, std::string_view initial = {});

// Clears every record, then keeps the bridges of chip family 5, 7 or 8 in list order,
// one record per enclosure (the first identifier listed wins). Unterminated and empty
// slots are passed over without a call.
void KeepBridges(DeviceTable& table, const IdentifierList& list);

// Sets the record's SerialText (at most 21 characters, case as found) and returns the
// device list label.
std::string LabelRecord(DeviceRecord& record);

// Reads presence, IDENTIFY data and configuration sectors of record t, evaluates its
// state and takes its port snapshot. A bridge that does not answer the gate register
// keeps Mode 0, no ports and its previous snapshot.
void ExaminePorts(DeviceTable& table, int t);

struct TreeNode {
  std::string text;
  std::vector<TreeNode> children;
};
// One top-level node per record, meant to be shown fully expanded.
std::vector<TreeNode> BuildDeviceTree(const DeviceTable& table, const Texts& texts);

struct DiscoveryResult {
  std::vector<std::string> labels;  // item t of the device list is record t
  std::vector<TreeNode> tree;
  // No enclosure kept: the display is reset and the status update is not run.
  bool Empty() const { return labels.empty(); }
};
DiscoveryResult RunDiscovery(DeviceTable& table, const Texts& texts);

}  // namespace duomark
