/*
 * Builds a 512-byte IDENTIFY block from a sector count, a model and a serial. The texts go in raw
 * ATA order and the capacity fields are filled at the offsets from AtaIdentity.h. Every other byte
 * stays zero.
 */
#include "tests/support/IdentifyData.h"

#include <algorithm>

#include "protocol/AtaIdentity.h"
#include "tests/support/HexBytes.h"

namespace duomark::testing {

namespace {

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

IdentifyBlock IdentifyData(std::uint64_t sectorCount, const std::string& model, const std::string& serial,
                           bool lba48) {
  IdentifyBlock id{};
  const auto rawSerial = RawAtaString(serial, identify::kSerialSize);
  const auto rawModel = RawAtaString(model, identify::kModelSize);
  std::copy(rawSerial.begin(), rawSerial.end(), id.begin() + identify::kSerial);
  std::copy(rawModel.begin(), rawModel.end(), id.begin() + identify::kModel);
  // A count of 0x0FFFFFFF or more sets the 28-bit field to 0x0FFFFFFF and forces the 48-bit
  // fields. For example, 5860533168 sectors gives lba28 0x0FFFFFFF, current capacity 0xFFFFFFFF
  // and the full count in the 48-bit field.
  const bool big = sectorCount >= 0x0FFFFFFF;
  const std::uint32_t lba28 = big ? 0x0FFFFFFFu : static_cast<std::uint32_t>(sectorCount);
  PutLittleEndian(id.data() + identify::kLba28Capacity, lba28, 4);
  PutLittleEndian(id.data() + identify::kCurrentCapacity, std::min<std::uint64_t>(sectorCount, 0xFFFFFFFFu), 4);
  if (big || lba48) {
    PutLittleEndian(id.data() + identify::kLba48Capacity, sectorCount, 8);
    // Marks 48-bit addressing as enabled in the second enabled-command-set word.
    PutLittleEndian(id.data() + identify::kCommandSetEnabled2, identify::kLba48Bit, 2);
  }
  return id;
}

}  // namespace duomark::testing
