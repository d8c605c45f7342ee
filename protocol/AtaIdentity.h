// What a disk and a bridge say about themselves: IDENTIFY DEVICE data and the bridge's
// INQUIRY data, read as plain bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace duomark {

// Offsets in the 512-byte IDENTIFY DEVICE data (word i at bytes 2i and 2i+1).
namespace identify {
inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kSerial = 20;             // words 10-19
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kModel = 54;              // words 27-46
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kCurrentCapacity = 114;   // words 57-58
inline constexpr std::size_t kLba28Capacity = 120;     // words 60-61
inline constexpr std::size_t kCommandSet2 = 166;       // word 83
inline constexpr std::size_t kCommandSetEnabled2 = 172;  // word 86
inline constexpr std::size_t kLba48Capacity = 200;       // words 100-103
inline constexpr std::uint16_t kLba48Bit = 0x0400;
}  // namespace identify

// Offsets in the 40 bytes of INQUIRY data the bridge answers.
namespace inquiry {
inline constexpr int kLength = 40;
inline constexpr std::size_t kVendor = 8;
inline constexpr std::size_t kVendorSize = 8;
inline constexpr std::size_t kProduct = 16;
inline constexpr std::size_t kProductSize = 16;
inline constexpr std::size_t kChipCode = 36;
inline constexpr std::size_t kChipCodeSize = 4;
}  // namespace inquiry
using InquiryData = std::array<std::uint8_t, inquiry::kLength>;

// Chip families from the inquiry's four-character chip code.
enum ChipFamilyCode : int {
  kChipUnknown = 0,
  kChipK635 = 1,
  kChipK636 = 2,
  kChipK639 = 3,
  kChipK652 = 5,
  kChipK656 = 7,
  kChipK751 = 8,
};

// dest holds length + 1 bytes and always ends with a zero byte.
void AtaStringToText(const std::uint8_t* source, char* dest, int length);
// The same as a string.
std::string AtaText(const std::uint8_t* source, int length);

std::uint64_t UserSectorCount(const std::uint8_t* identify);
std::uint64_t IdentifyCapacityMiB(const std::uint8_t* identify);
// Zero IDENTIFY data wraps to all ones: a disk that reports no sectors has no last LBA.
std::uint64_t IdentifyMaxLba(const std::uint8_t* identify);
// Word 86 bit 10 (0x0400): the disk takes 48-bit addresses.
bool IdentifyLba48(const std::uint8_t* identify);

// The chip family of the code at bytes 36-39, compared exactly and with case.
int ChipFamilyOf(const InquiryData& data);
// Bytes 8-15 (vendor) and 16-31 (product) into output24.
void ProductIdsOf(const InquiryData& data, char* output24);

}  // namespace duomark
