#include "protocol/AtaIdentity.h"

#include <cstring>
#include <utility>

namespace duomark {

namespace {

constexpr char kBlank = ' ';
constexpr std::uint32_t kLba28Limit = 0x0FFFFFFF;    // "use the 48-bit count"
constexpr std::uint32_t kSmallDiskLimit = 0x01000000;  // below 8 GiB: current capacity

// Compared in this order, exactly and with case.
constexpr std::pair<const char*, int> kChipCodes[] = {
    {"k636", kChipK636}, {"k635", kChipK635}, {"k639", kChipK639},
    {"k652", kChipK652}, {"k656", kChipK656}, {"k751", kChipK751},
};

std::uint64_t LittleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

void AtaStringToText(const std::uint8_t* source, char* dest, int length) {
  if (length < 0) length = 0;
  std::memset(dest, 0, static_cast<std::size_t>(length) + 1);
  // Each 16-bit word holds its first character in the high byte.
  for (int i = 0; i + 1 < length; i += 2) {
    dest[i] = static_cast<char>(source[i + 1]);
    dest[i + 1] = static_cast<char>(source[i]);
  }
  int end = length;
  while (end > 0 && dest[end - 1] == kBlank) --end;
  dest[end] = '\0';
  // Text padded on the left loses every blank, inner ones too.
  if (dest[0] == kBlank) {
    char* out = dest;
    for (const char* in = dest; *in != '\0'; ++in) {
      if (*in != kBlank) *out++ = *in;
    }
    *out = '\0';
  }
}

std::string AtaText(const std::uint8_t* source, int length) {
  std::string text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, '\0');
  AtaStringToText(source, text.data(), length);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::uint64_t UserSectorCount(const std::uint8_t* identify) {
  const std::uint64_t lba28 = LittleEndian(identify + identify::kLba28Capacity, 4);
  if (lba28 == kLba28Limit) return LittleEndian(identify + identify::kLba48Capacity, 8);
  if (lba28 < kSmallDiskLimit) return LittleEndian(identify + identify::kCurrentCapacity, 4);
  return lba28;
}

std::uint64_t IdentifyCapacityMiB(const std::uint8_t* identify) {
  return UserSectorCount(identify) >> 11;
}

// Zero IDENTIFY data (a failed IDENTIFY) wraps to all ones; the sector routines
// refuse such a disk rather than address it.
std::uint64_t IdentifyMaxLba(const std::uint8_t* identify) { return UserSectorCount(identify) - 1; }

bool IdentifyLba48(const std::uint8_t* identify) {
  const auto word86 = static_cast<std::uint16_t>(identify[identify::kCommandSetEnabled2] |
                                                 (identify[identify::kCommandSetEnabled2 + 1] << 8));
  return (word86 & identify::kLba48Bit) != 0;
}

int ChipFamilyOf(const InquiryData& data) {
  const auto* code = data.data() + inquiry::kChipCode;
  for (const auto& [text, family] : kChipCodes) {
    if (std::memcmp(code, text, inquiry::kChipCodeSize) == 0) return family;
  }
  return kChipUnknown;
}

void ProductIdsOf(const InquiryData& data, char* output24) {
  std::memcpy(output24, data.data() + inquiry::kVendor, inquiry::kVendorSize);
  std::memcpy(output24 + inquiry::kVendorSize, data.data() + inquiry::kProduct, inquiry::kProductSize);
}

}  // namespace duomark
