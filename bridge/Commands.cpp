#include "bridge/Commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "bridge/BridgeLibrary.h"
#include "protocol/AtaIdentity.h"
#include "protocol/CommandBytes.h"
#include "protocol/RaidInfoSector.h"

namespace duomark {

namespace {

constexpr int kLibraryOk = 1;

thread_local CommandWatcher watcher;

void Note(CommandKind kind, int port = -1) {
  if (watcher) watcher(kind, port);
}

// One pass-through call. A slot that was never bound counts as a failed call.
int PassThrough(const char* devicePath, int direction, std::uint8_t* cdb, int cdbLength,
                std::uint8_t* data, std::uint32_t length) {
  auto fn = Bridge().KVScsiCdbPassThroughEx;
  if (fn == nullptr) return 0;
  return fn(devicePath, direction, cdb, cdbLength, data, length, 0);
}

bool Send12(const char* devicePath, int direction, Cdb12 cdb, std::uint8_t* data,
            std::uint32_t length) {
  return PassThrough(devicePath, direction, cdb.data(), static_cast<int>(cdb.size()), data,
                     length) == kLibraryOk;
}

// A 16-byte CDB; a 1394 bridge takes it in two 12-byte steps, the tail first.
bool Send16(const char* devicePath, int direction, Cdb16 cdb, std::uint8_t* data,
            std::uint32_t length, bool is1394) {
  if (!is1394) {
    return PassThrough(devicePath, direction, cdb.data(), static_cast<int>(cdb.size()), data,
                       length) == kLibraryOk;
  }
  const CdbTailCommand twoStep{cdb};
  if (!Send12(devicePath, kDirectionIn, twoStep.bytes(), nullptr, 0)) return false;
  return Send12(devicePath, direction, twoStep.MainPart(), data, length);
}

// One-sector transfer at `lba`, in the form the disk's addressing calls for. An LBA
// the form cannot carry fails unsent: it would reach some other sector.
bool TransferSector(const char* devicePath, std::uint64_t lba, bool write, std::uint8_t* data,
                    std::uint32_t length, int port, bool is1394, bool lba48) {
  const int direction = write ? kDirectionOut : kDirectionIn;
  if (lba > (lba48 ? kMaxLba48 : kMaxLba28)) return false;
  Note(write ? CommandKind::WriteDisk : CommandKind::ReadDisk, port);
  if (lba48) {
    return Send16(devicePath, direction, AtaPassThrough16{lba, port, write}.bytes(), data, length,
                  is1394);
  }
  return Send12(devicePath, direction,
                AtaPassThrough12{static_cast<std::uint32_t>(lba), port, write}.bytes(), data,
                length);
}

// The configuration sector is the 15th from the end. A disk whose last LBA is below
// the offset (a failed IDENTIFY leaves 0) has no such sector; subtracting anyway
// would wrap to an LBA far away in user data.
bool RaidInfoLba(std::uint64_t maxLba, std::uint64_t& lba) {
  if (maxLba < sector::kOffsetFromMaxLba) return false;
  lba = maxLba - sector::kOffsetFromMaxLba;
  return true;
}

bool Inquiry(const char* devicePath, InquiryData& data) {
  auto fn = Bridge().KVInquiryEx;
  return fn != nullptr && fn(devicePath, data.data(), inquiry::kLength) == 1;
}

bool ExecuteAtacb(const char* devicePath, const AtacbBlock& command, std::uint8_t* data) {
  auto fn = Bridge().ATACBExecuteEx;
  if (fn == nullptr) return false;
  auto block = command.bytes();
  if (fn(devicePath, block.data(), data, command.dataLength, 0) != kLibraryOk) return false;
  return !AtacbBlock::StatusFailed(block);
}

std::uint64_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

CommandWatcher WatchCommands(CommandWatcher next) { return std::exchange(watcher, std::move(next)); }

bool ReadRaidInfoSector(const char* devicePath, std::uint8_t* buffer, std::uint32_t length,
                        std::uint64_t maxLba, int port, bool is1394, bool lba48) {
  if (buffer != nullptr) std::memset(buffer, 0, length);
  std::uint64_t lba = 0;
  if (!RaidInfoLba(maxLba, lba)) return false;
  // The device always delivers a whole sector. A 1394 bridge's data goes through a
  // private buffer and reaches the caller only on success; so does any caller
  // buffer too short to take the whole sector.
  const bool direct = is1394 == 0 && buffer != nullptr && length >= kSectorSize;
  if (direct) {
    return TransferSector(devicePath, lba, false, buffer, kSectorSize, port, false, lba48);
  }
  std::array<std::uint8_t, kSectorSize> privateBuffer{};
  if (!TransferSector(devicePath, lba, false, privateBuffer.data(), kSectorSize, port,
                      is1394, lba48)) {
    return false;
  }
  if (buffer != nullptr) std::memcpy(buffer, privateBuffer.data(), std::min(length, kSectorSize));
  return true;
}

bool WriteRaidInfoSector(const char* devicePath, const std::uint8_t* data, std::uint32_t length,
                         std::uint64_t maxLba, int port, bool is1394, bool lba48) {
  std::uint64_t lba = 0;
  if (!RaidInfoLba(maxLba, lba)) return false;
  // The library wants a writable whole sector; a short caller buffer is padded with zeros.
  std::array<std::uint8_t, kSectorSize> sectorData{};
  if (data != nullptr) std::memcpy(sectorData.data(), data, std::min(length, kSectorSize));
  return TransferSector(devicePath, lba, true, sectorData.data(), kSectorSize, port, is1394,
                        lba48);
}

bool WriteDiskSector(const char* devicePath, std::uint32_t lba, const std::uint8_t* data,
                     std::uint32_t length, int port, bool is1394, bool lba48) {
  std::vector<std::uint8_t> copy(length);
  if (data != nullptr && length > 0) std::memcpy(copy.data(), data, length);
  return TransferSector(devicePath, lba, true, length > 0 ? copy.data() : nullptr, length, port,
                        is1394, lba48);
}

bool FlushDiskCache(const char* devicePath, int port) {
  Note(CommandKind::WriteDisk, port);
  return Send12(devicePath, kDirectionOut, FlushCacheCommand{port}.bytes(), nullptr, 0);
}

std::uint32_t ReadCapacity10(const char* devicePath) {
  Note(CommandKind::Query);
  std::array<std::uint8_t, ReadCapacity10Command::kAnswerLength> answer{};
  if (!Send12(devicePath, kDirectionIn, ReadCapacity10Command{}.bytes(), answer.data(),
              static_cast<std::uint32_t>(answer.size()))) {
    return 0;
  }
  // The last LBA, not the block count, is the factor.
  const std::uint64_t lastLba = BigEndian(answer.data(), 4);
  const std::uint64_t blockLength = BigEndian(answer.data() + 4, 4);
  return static_cast<std::uint32_t>((lastLba * blockLength) >> 20);
}

std::uint64_t ReadCapacity16(const char* devicePath, bool is1394) {
  Note(CommandKind::Query);
  std::array<std::uint8_t, ReadCapacity16Command::kAnswerLength> answer{};
  if (!Send16(devicePath, kDirectionIn, ReadCapacity16Command{}.bytes(), answer.data(),
              static_cast<std::uint32_t>(answer.size()), is1394)) {
    return 0;
  }
  const std::uint64_t lastLba = BigEndian(answer.data(), 8);
  const std::uint64_t blockLength = BigEndian(answer.data() + 8, 4);
  // The product can need 96 bits, and 32-bit targets have no 128-bit integer:
  // multiply the two halves of the LBA apart. The high half's product is a whole
  // multiple of 2^32, so it loses nothing to the shift.
  const std::uint64_t high = (lastLba >> 32) * blockLength;
  const std::uint64_t low = (lastLba & 0xFFFF'FFFFu) * blockLength;
  return (high << 12) + (low >> 20);
}

int WarmBootBridge(const char* devicePath) {
  Note(CommandKind::WarmBoot);
  auto cdb = WarmBootCommand{}.bytes();
  return PassThrough(devicePath, kDirectionIn, cdb.data(), static_cast<int>(cdb.size()), nullptr,
                     0);
}

bool ReadBridgeRegister(const char* devicePath, std::uint8_t* buffer, std::uint16_t address,
                        std::uint32_t length) {
  Note(CommandKind::Query);
  return ExecuteAtacb(devicePath, AtacbBlock::RegisterRead(address, length), buffer);
}

bool IdentifyDisk(const char* devicePath, std::uint8_t* buffer, int port, int packetDevice) {
  Note(CommandKind::ReadDisk, port);
  return ExecuteAtacb(devicePath, AtacbBlock::Identify(port, packetDevice != 0), buffer);
}

bool QueryRebuildProgress(const char* devicePath, RebuildProgressAnswer& answer) {
  Note(CommandKind::Query);
  std::array<std::uint8_t, RebuildProgressQuery::kAnswerLength> data{};
  if (!Send12(devicePath, kDirectionIn, RebuildProgressQuery{}.bytes(), data.data(),
              static_cast<std::uint32_t>(data.size()))) {
    return false;
  }
  answer.maxLba = RebuildProgressQuery::Lba48At(data.data(), RebuildProgressQuery::kMaxLbaOffset);
  answer.currentLba =
      RebuildProgressQuery::Lba48At(data.data(), RebuildProgressQuery::kCurrentLbaOffset);
  return true;
}

int QueryChipFamily(const char* devicePath, bool* answered) {
  Note(CommandKind::Query);
  InquiryData data{};
  const bool ok = Inquiry(devicePath, data);
  if (answered != nullptr) *answered = ok;
  if (!ok) return kChipUnknown;
  return ChipFamilyOf(data);
}

int QueryProductIds(const char* devicePath, char* output24) {
  Note(CommandKind::Query);
  InquiryData data{};
  if (!Inquiry(devicePath, data)) return 0;
  ProductIdsOf(data, output24);
  return 1;
}

IdentifierList ReadIdentifierList() {
  Note(CommandKind::Query);
  IdentifierList list;
  std::vector<char> buffer(static_cast<std::size_t>(kIdListSlots) * kIdSlotSize, 0);
  const auto getList = Bridge().GetUsbIdList;
  const int answered = getList ? getList(buffer.data(), kIdListSlots) : 0;
  // A count outside 0..256 cannot describe the buffer; hold it to what the buffer has.
  list.count = std::clamp(answered, 0, kIdListSlots);
  list.failed = answered < 0;
  for (int i = 0; i < list.count; ++i) {
    const char* slot = buffer.data() + static_cast<std::size_t>(i) * kIdSlotSize;
    const std::size_t length = strnlen(slot, kIdSlotSize);
    if (length == kIdSlotSize)
      list.slots.emplace_back(std::nullopt);
    else
      list.slots.emplace_back(std::string(slot, length));
  }
  return list;
}

std::string QueryModelName(const char* devicePath, std::string_view initial) {
  Note(CommandKind::Query);
  std::array<char, kNameBufferSize> name{};
  // copy_n, not memcpy: an empty view may carry no pointer at all.
  std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), name.size() - 1), name.begin());
  if (const auto getName = Bridge().KVGetModelNameEx) getName(devicePath, name.data());
  return std::string(name.data(), strnlen(name.data(), name.size()));
}

}  // namespace duomark
