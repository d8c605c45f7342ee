#include "devices/DeviceRecord.h"

#include <cstring>

namespace duomark {

const char* RaidModeName(int mode) {
  if (mode >= 0 && mode < 6) return RaidModeNames[mode];
  return "Unknown";
}

void DeviceTable::ClearRecords() {
  for (auto& record : Records) record = DeviceRecord{};
  DeviceCount = 0;
}

void DeviceTable::ClearAll() {
  // Field by field: a whole-table temporary would put a megabyte on the stack.
  ClearRecords();
  IdListCount = 0;
  SelectedDevice = 0;
  SelectedRebuildActive = 0;
  HotSwapFlags.fill(0);
  for (auto& ports : PortSnapshots) ports.fill(PortState{});
}

std::unique_ptr<DeviceTable> MakeDeviceTable() { return std::make_unique<DeviceTable>(); }

}  // namespace duomark
