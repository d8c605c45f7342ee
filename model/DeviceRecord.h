// What the program knows about the attached enclosures: plain data, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/AtaIdentity.h"
#include "protocol/RaidInfoSector.h"

namespace duomark {

inline constexpr int kMaxDevices = 256;
inline constexpr int kIdentifySize = static_cast<int>(identify::kSize);
inline constexpr int kModelSize = static_cast<int>(identify::kModelSize);
inline constexpr int kSerialSize = static_cast<int>(identify::kSerialSize);
inline constexpr int kDevicePathSize = 64;
inline constexpr int kSerialTextSize = 22;

struct PortState {
  bool Present = false;
  bool PacketDevice = false;
  bool Lba48 = false;  // IDENTIFY word 86 bit 10: the disk takes 48-bit addresses
};

struct DeviceRecord {
  char DevicePath[kDevicePathSize] = {};
  char SerialText[kSerialTextSize] = {};
  std::int32_t DiskCount = 0;
  std::int32_t ValidSectorCount = 0;
  std::int32_t Mode = 0;
  std::int32_t ArrayCapacityGB = 0;
  // Per disk, indexed by port.
  std::array<PortState, kDisks> Ports{};
  std::array<std::array<std::uint8_t, kIdentifySize>, kDisks> Identify{};
  std::array<std::uint64_t, kDisks> DiskCapacityGB{};
  std::array<std::uint64_t, kDisks> DiskMaxLba{};
  std::array<RaidInfoSector, kDisks> Sectors{};
  std::array<std::array<std::uint8_t, kModelSize>, kDisks> DiskModel{};
  std::array<std::array<std::uint8_t, kSerialSize>, kDisks> DiskSerial{};
  bool BothDisksPresent = false;
  bool Is1394 = false;
  bool RebuildActive = false;
  std::int32_t RebuildSourcePort = 0;
  bool Degraded = false;
  bool Broken = false;
  std::int32_t ChipFamily = 0;
  bool ModeMismatch = false;
  bool MemberMismatch = false;
  bool StampMismatch = false;
  // Per port: the disk is present but its IDENTIFY or configuration-sector read failed.
  // Such a disk is unknown, neither absent nor a non-member, so nothing is stamped or
  // written to its partner because of it.
  std::array<bool, kDisks> DiskReadFailed{};
  // The bridge answered discovery's first register read; a bridge that is listed but
  // does not answer has no ports and no state that can be trusted.
  bool BridgeAnswered = false;
};

// The record's identifier and serial as text (they are zero-terminated in their arrays).
std::string PathOf(const DeviceRecord& record);
std::string SerialOf(const DeviceRecord& record);
// Where the array-size rule finds the record's members.
std::array<MemberExtent, kDisks> MemberExtents(const DeviceRecord& record);
// Every present member's configuration sector can be reached by the sector commands. A
// disk whose IDENTIFY failed has a last LBA of 0 and cannot.
bool MembersAddressable(const DeviceRecord& record);

// Display names indexed by mode code; RaidModeName() also names codes above 5.
inline constexpr const char* RaidModeNames[6] = {"Not Config.", "RAID 0", "RAID 1",
                                                 "SPAN",        "SPAN",   "JBOD"};
const char* RaidModeName(int mode);

// The 256-entry table and the main window's state words that belong to it.
class DeviceTable {
 public:
  DeviceTable() = default;
  // A copy makes only the blocks the original has made.
  DeviceTable(const DeviceTable& other) { *this = other; }
  DeviceTable& operator=(const DeviceTable& other);
  DeviceTable(DeviceTable&&) noexcept = default;
  DeviceTable& operator=(DeviceTable&&) noexcept = default;
  ~DeviceTable() = default;

  std::int32_t DeviceCount = 0;

  std::int32_t IdListCount = 0;
  // Listed identifiers whose bridge did not answer the inquiry that tells its chip family:
  // one per enclosure, and none of an enclosure kept. Not known to be ours, nor not to be.
  std::vector<std::string> UnansweredIds;
  // Indexed by table position, not enclosure identity; discovery leaves both alone.
  std::array<std::int32_t, kMaxDevices> HotSwapFlags{};
  std::array<std::array<PortState, kDisks>, kMaxDevices> PortSnapshots{};

  // The record at a table position. Throws std::out_of_range outside the table.
  DeviceRecord& Record(std::size_t position);
  const DeviceRecord& Record(std::size_t position) const;
  DeviceRecord& Record(int position) { return Record(static_cast<std::size_t>(position)); }
  const DeviceRecord& Record(int position) const { return Record(static_cast<std::size_t>(position)); }
  // Every record in table order, for reading only.
  class RecordRange {
   public:
    class Iterator {
     public:
      using value_type = DeviceRecord;
      using difference_type = std::ptrdiff_t;
      Iterator() = default;
      Iterator(const DeviceTable* table, std::size_t position) : table_(table), position_(position) {}
      const DeviceRecord& operator*() const { return table_->Record(position_); }
      Iterator& operator++() {
        ++position_;
        return *this;
      }
      Iterator operator++(int) { return Iterator(table_, position_++); }
      bool operator==(const Iterator& other) const { return position_ == other.position_; }

     private:
      const DeviceTable* table_ = nullptr;
      std::size_t position_ = 0;
    };
    explicit RecordRange(const DeviceTable& table) : table_(table) {}
    Iterator begin() const { return Iterator(&table_, 0); }
    Iterator end() const { return Iterator(&table_, kMaxDevices); }

   private:
    const DeviceTable& table_;
  };
  RecordRange Records() const { return RecordRange(*this); }

  // What every discovery does first: all records and DeviceCount to zero.
  void ClearRecords();
  // Window creation: everything to zero, including the per-position arrays.
  void ClearAll();

 private:
  // The records, a block at a time, made when a record of the block is first handed out
  // for writing: a few enclosures need a few dozen kilobytes, not the whole megabyte.
  // A block stays where it is, so a reference to a record stays good.
  static constexpr std::size_t kBlock = 16;
  using Block = std::array<DeviceRecord, kBlock>;
  std::array<std::unique_ptr<Block>, kMaxDevices / kBlock> blocks_;
  // One past the furthest record ever handed out for writing. Records beyond it are
  // still zero, so a clear stops there: clearing the whole megabyte would cost more
  // than a lone enclosure's discovery. It never shrinks, because a reference taken
  // before a clear may still be written after it.
  std::size_t reached_ = 0;
};

// The table is large once full (about 1 MiB); keep it on the heap.
std::unique_ptr<DeviceTable> MakeDeviceTable();

}  // namespace duomark
