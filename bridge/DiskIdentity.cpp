#include "bridge/DiskIdentity.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bridge/BridgeLibrary.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace duomark {

namespace {

constexpr char kBlank = ' ';
constexpr std::uint32_t kLba28Limit = 0x0FFFFFFF;    // "use the 48-bit count"
constexpr std::uint32_t kSmallDiskLimit = 0x01000000;  // below 8 GiB: current capacity

namespace inquiry {
constexpr int kLength = 40;
constexpr std::size_t kVendor = 8;
constexpr std::size_t kVendorSize = 8;
constexpr std::size_t kProduct = 16;
constexpr std::size_t kProductSize = 16;
constexpr std::size_t kChipCode = 36;
constexpr std::size_t kChipCodeSize = 4;
}  // namespace inquiry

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

LocalClock& ClockSlot() {
  static LocalClock clock;
  return clock;
}

#ifdef _WIN32
// The system's own local time: the C runtime would follow a TZ variable that
// Windows itself ignores.
std::tm SystemLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::tm local{};
  local.tm_year = now.wYear - 1900;
  local.tm_mon = now.wMonth - 1;
  local.tm_mday = now.wDay;
  local.tm_hour = now.wHour;
  local.tm_min = now.wMinute;
  local.tm_sec = now.wSecond;
  local.tm_wday = now.wDayOfWeek;
  local.tm_isdst = -1;
  return local;
}
#else
std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}
#endif

bool Inquiry(const char* devicePath, std::array<std::uint8_t, inquiry::kLength>& data) {
  auto fn = Bridge().KVInquiryEx;
  return fn != nullptr && fn(devicePath, data.data(), inquiry::kLength) == 1;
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

int QueryChipFamily(const char* devicePath) {
  std::array<std::uint8_t, inquiry::kLength> data{};
  if (!Inquiry(devicePath, data)) return kChipUnknown;
  const auto* code = data.data() + inquiry::kChipCode;
  for (const auto& [text, family] : kChipCodes) {
    if (std::memcmp(code, text, inquiry::kChipCodeSize) == 0) return family;
  }
  return kChipUnknown;
}

int QueryProductIds(const char* devicePath, char* output24) {
  std::array<std::uint8_t, inquiry::kLength> data{};
  if (!Inquiry(devicePath, data)) return 0;
  std::memcpy(output24, data.data() + inquiry::kVendor, inquiry::kVendorSize);
  std::memcpy(output24 + inquiry::kVendorSize, data.data() + inquiry::kProduct,
              inquiry::kProductSize);
  return 1;
}

void SetLocalClock(LocalClock clock) { ClockSlot() = std::move(clock); }

std::tm LocalNow() {
  const LocalClock& clock = ClockSlot();
  return clock ? clock() : SystemLocalTime();
}

void FormatTimeStamp(char* dest15) {
  const std::tm now = LocalNow();
  // Room for any int the clock may hand over; the stamp keeps its first 14 characters.
  char text[64] = {};
  std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  std::memcpy(dest15, text, 14);
  dest15[14] = '\0';
}

}  // namespace duomark
