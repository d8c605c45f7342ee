// Small pure routines over IDENTIFY and inquiry data, and the configuration time stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>

namespace duomark {

namespace identify {
inline constexpr std::size_t kSerial = 20;        // words 10-19
inline constexpr std::size_t kModel = 54;         // words 27-46
inline constexpr std::size_t kCurrentCapacity = 114;  // words 57-58
inline constexpr std::size_t kLba28Capacity = 120;    // words 60-61
inline constexpr std::size_t kCommandSet2 = 166;      // word 83
inline constexpr std::size_t kCommandSetEnabled2 = 172;  // word 86
inline constexpr std::size_t kLba48Capacity = 200;       // words 100-103
inline constexpr std::uint16_t kLba48Bit = 0x0400;
}  // namespace identify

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

std::uint64_t UserSectorCount(const std::uint8_t* identify);
std::uint64_t IdentifyCapacityMiB(const std::uint8_t* identify);
std::uint64_t IdentifyMaxLba(const std::uint8_t* identify);

int QueryChipFamily(const char* devicePath);
int QueryProductIds(const char* devicePath, char* output24);

// The local time source; tests replace it with a fixed clock.
using LocalClock = std::function<std::tm()>;
void SetLocalClock(LocalClock clock);  // an empty function restores the system clock
std::tm LocalNow();
// Writes the 14 digits YYYYMMDDhhmmss and a zero byte (15 bytes).
void FormatTimeStamp(char* dest15);

}  // namespace duomark
