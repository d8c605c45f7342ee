/*
 * Reads records as text and extents, and stores the device table's 256 records in blocks of 16. A
 * block is made the first time a record in it is asked for through the non-const accessor. The
 * const accessor hands out one shared all-zero record for blocks never made. reached_ bounds how
 * far the clears must go.
 */
#include "model/DeviceRecord.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace duomark {

// The clears and the copy zero records with memset, which requires a trivially copyable record.
static_assert(std::is_trivially_copyable_v<DeviceRecord>, "cleared with memset");

std::string PathOf(const DeviceRecord& record) {
  // strnlen stops at the array's end when no terminator is present.
  return std::string(record.DevicePath, strnlen(record.DevicePath, kDevicePathSize));
}

std::string SerialOf(const DeviceRecord& record) {
  return std::string(record.SerialText, strnlen(record.SerialText, kSerialTextSize));
}

std::array<MemberExtent, kDisks> MemberExtents(const DeviceRecord& record) {
  std::array<MemberExtent, kDisks> members{};
  for (int p = 0; p < kDisks; ++p) members[static_cast<std::size_t>(p)] = {record.Ports[p].Present, record.DiskMaxLba[p]};
  return members;
}

bool MembersAddressable(const DeviceRecord& record) {
  for (int p = 0; p < kDisks; ++p) {
    if (record.Ports[p].Present && !RaidInfoSectorAddressable(record.DiskMaxLba[p], record.Ports[p].Lba48))
      return false;
  }
  return true;
}

const char* RaidModeName(int mode) {
  // Codes 0 to 5 index the names table; negative codes and codes above 5 read "Unknown".
  if (mode >= 0 && mode < 6) return RaidModeNames[mode];
  return "Unknown";
}

namespace {

void CheckPosition(std::size_t position) {
  // Positions 0 to 255 pass; 256 or more throw.
  if (position >= kMaxDevices) throw std::out_of_range("no device table record " + std::to_string(position));
}

}  // namespace

const DeviceRecord& DeviceTable::Record(std::size_t position) const {
  CheckPosition(position);
  // A record of a block never made was never written: it is all zeros.
  static const DeviceRecord kNeverWritten{};
  // Position 37 is block 2, slot 5.
  const auto& block = blocks_[position / kBlock];
  return block ? (*block)[position % kBlock] : kNeverWritten;
}

DeviceRecord& DeviceTable::Record(std::size_t position) {
  CheckPosition(position);
  auto& block = blocks_[position / kBlock];
  if (!block) block = std::make_unique<Block>();
  // reached_ only grows, so a later clear also covers this record.
  reached_ = std::max(reached_, position + 1);
  return (*block)[position % kBlock];
}

DeviceTable& DeviceTable::operator=(const DeviceTable& other) {
  if (this == &other) return *this;
  DeviceCount = other.DeviceCount;
  IdListCount = other.IdListCount;
  UnansweredIds = other.UnansweredIds;
  HotSwapFlags = other.HotSwapFlags;
  PortSnapshots = other.PortSnapshots;
  // Blocks the other table lacks are zeroed in place, so records seen through this table read as
  // the other's zeros.
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (other.blocks_[i]) {
      if (blocks_[i]) {
        *blocks_[i] = *other.blocks_[i];
      } else {
        blocks_[i] = std::make_unique<Block>(*other.blocks_[i]);
      }
    } else if (blocks_[i]) {
      // Kept rather than freed: a reference into it may still be held.
      std::memset(static_cast<void*>(blocks_[i]->data()), 0, sizeof(Block));
    }
  }
  // The larger of the two marks is kept, so zeroed blocks past the other's mark stay within the
  // clear range.
  reached_ = std::max(reached_, other.reached_);
  return *this;
}

void DeviceTable::ClearRecords() {
  // Every byte, padding included, so a cleared record compares equal to zero memory.
  for (std::size_t first = 0; first < reached_; first += kBlock) {
    const auto& block = blocks_[first / kBlock];
    if (!block) continue;  // never made, so still zero
    const std::size_t count = std::min(kBlock, reached_ - first);
    std::memset(static_cast<void*>(block->data()), 0, count * sizeof(DeviceRecord));
  }
  DeviceCount = 0;
}

void DeviceTable::ClearAll() {
  // Field by field: a whole-table temporary would put a megabyte on the stack.
  ClearRecords();
  // The per-position arrays live outside the blocks, so ClearRecords leaves them untouched.
  IdListCount = 0;
  UnansweredIds.clear();
  HotSwapFlags.fill(0);
  for (auto& ports : PortSnapshots) ports.fill(PortState{});
}

std::unique_ptr<DeviceTable> MakeDeviceTable() { return std::make_unique<DeviceTable>(); }

}  // namespace duomark
