#include "model/DeviceRecord.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace duomark {

static_assert(std::is_trivially_copyable_v<DeviceRecord>, "cleared with memset");

std::string PathOf(const DeviceRecord& record) {
  return std::string(record.DevicePath, strnlen(record.DevicePath, kDevicePathSize));
}

std::string SerialOf(const DeviceRecord& record) {
  return std::string(record.SerialText, strnlen(record.SerialText, kSerialTextSize));
}

std::array<MemberExtent, kPortSlots> MemberExtents(const DeviceRecord& record) {
  std::array<MemberExtent, kPortSlots> members{};
  for (int p = 0; p < kPortSlots; ++p) members[static_cast<std::size_t>(p)] = {record.Ports[p].Present, record.DiskMaxLba[p]};
  return members;
}

bool MembersAddressable(const DeviceRecord& record) {
  for (int p = 0; p < kPortSlots; ++p) {
    if (record.Ports[p].Present && !RaidInfoSectorAddressable(record.DiskMaxLba[p], record.Ports[p].Lba48))
      return false;
  }
  return true;
}

const char* RaidModeName(int mode) {
  if (mode >= 0 && mode < 6) return RaidModeNames[mode];
  return "Unknown";
}

DeviceRecord& DeviceTable::Record(std::size_t position) {
  DeviceRecord& record = records_.at(position);
  reached_ = std::max(reached_, position + 1);
  return record;
}

void DeviceTable::ClearRecords() {
  // Every byte, padding included, so a cleared record compares equal to zero memory.
  std::memset(static_cast<void*>(records_.data()), 0, reached_ * sizeof(DeviceRecord));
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
