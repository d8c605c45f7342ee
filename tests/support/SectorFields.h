// Pieces of a configuration sector as text, for comparisons whose failure shows the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/RaidInfoSector.h"

namespace duomark::testing {

inline std::string Field(const std::uint8_t* bytes, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes) + offset, size);
}
template <std::size_t N>
std::string Field(const std::array<std::uint8_t, N>& bytes, std::size_t offset, std::size_t size) {
  return Field(bytes.data(), offset, size);
}
inline std::string Zeros(std::size_t size) { return std::string(size, '\0'); }

inline bool AllZero(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// The 14 digits of a sector's time stamp.
inline std::string StampText(const std::uint8_t* sector512) { return Field(sector512, sector::kTimeStamp, 14); }
inline std::string StampText(const RaidInfoSector& sec) { return StampText(sec.bytes); }
inline std::string StampText(const std::array<std::uint8_t, 512>& raw) { return StampText(raw.data()); }

}  // namespace duomark::testing
