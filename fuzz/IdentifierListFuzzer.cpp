// Discovery over whatever identifier list, inquiry data, model names, presence
// registers, IDENTIFY data and sectors the library hands back.
#include <cstring>
#include <memory>
#include <string>

#include "model/Identifiers.h"
#include "ops/Discovery.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ScriptedBridge.h"

using namespace duomark;

namespace {

bool IsPieceOf(const std::string& piece, const std::string& whole) {
  return piece.empty() || whole.find(piece) != std::string::npos;
}

void CheckParsers(const std::string& id) {
  const std::string serial = ParseUsbSerial(id);
  FUZZ_CHECK(serial.size() <= id.size());
  FUZZ_CHECK(id.compare(id.size() - serial.size(), serial.size(), serial) == 0);
  FUZZ_CHECK(IsPieceOf(Parse1394Vendor(id), id));
  FUZZ_CHECK(IsPieceOf(Parse1394Model(id), id));
  const std::string unique = Parse1394Serial(id);
  FUZZ_CHECK(id.compare(id.size() - unique.size(), unique.size(), unique) == 0);
  FUZZ_CHECK(UpperAscii(id).size() == id.size());
  FUZZ_CHECK(SameEnclosure(id, id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<DeviceTable> table = MakeDeviceTable();
  static const Texts texts;
  table->ClearAll();

  fuzz::ByteStream stream(data, size);
  fuzz::ScriptedBridge bridge(stream);
  const IdentifierList list = ReadIdentifierList();
  FUZZ_CHECK(list.count >= 0 && list.count <= kIdListSlots);
  FUZZ_CHECK(list.slots.size() == static_cast<std::size_t>(list.count));
  for (std::size_t i = 0; i < list.slots.size(); ++i) {
    if (!list.slots[i]) continue;
    CheckParsers(*list.slots[i]);
    if (i > 0 && list.slots[i - 1])
      FUZZ_CHECK(SameEnclosure(*list.slots[i], *list.slots[i - 1]) ==
                 SameEnclosure(*list.slots[i - 1], *list.slots[i]));
  }

  // The rest of the input answers the discovery itself, from a fresh list call on.
  const DiscoveryResult result = RunDiscovery(*table, texts);
  FUZZ_CHECK(table->DeviceCount >= 0 && table->DeviceCount <= kMaxDevices);
  FUZZ_CHECK(table->IdListCount >= 0 && table->IdListCount <= kIdListSlots);
  FUZZ_CHECK(result.labels.size() == static_cast<std::size_t>(table->DeviceCount));
  FUZZ_CHECK(result.tree.size() == result.labels.size());
  for (int t = 0; t < table->DeviceCount; ++t) {
    const DeviceRecord& record = table->Record(t);
    const std::size_t pathLength = strnlen(record.DevicePath, kDevicePathSize);
    FUZZ_CHECK(pathLength > 0 && pathLength < kDevicePathSize);
    FUZZ_CHECK(strnlen(record.SerialText, kSerialTextSize) < kSerialTextSize);
    FUZZ_CHECK(record.Is1394 == (std::strncmp(record.DevicePath, "1394", 4) == 0 ? 1 : 0));
    FUZZ_CHECK(record.ChipFamily == 5 || record.ChipFamily == 7 || record.ChipFamily == 8);
    FUZZ_CHECK(record.DiskCount == record.Ports[0].Present + record.Ports[1].Present);
    // The first identifier of an enclosure wins; no later record may repeat one.
    for (int k = 0; k < t; ++k)
      FUZZ_CHECK(!SameEnclosure(record.DevicePath, table->Record(k).DevicePath));
    const std::string& label = result.labels[static_cast<std::size_t>(t)];
    FUZZ_CHECK(label.find("    (SN: 0x") != std::string::npos && label.back() == ')');
    FUZZ_CHECK(result.tree[static_cast<std::size_t>(t)].text.rfind(texts.szDevice + " ", 0) == 0);
  }
  // Read through the const table: writable access would move the table's clearing
  // mark to the end, and later inputs would no longer test the partial clear.
  const DeviceTable& cleared = *table;
  for (int t = cleared.DeviceCount; t < kMaxDevices; ++t)
    FUZZ_CHECK(cleared.Record(t).DevicePath[0] == 0);
  return 0;
}
