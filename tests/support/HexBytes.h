// Bytes written as text for tests: "85 09 0B 00" both ways, and ATA strings in the raw
// order IDENTIFY data and configuration sectors hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace duomark::testing {

// Bytes from text such as "85 09 0B 00"; blanks separate the two-digit values.
std::vector<std::uint8_t> Hex(const std::string& text);
// The other way round, for readable failure messages.
std::string ToHex(const std::uint8_t* bytes, std::size_t size);
template <typename Bytes>
std::string ToHex(const Bytes& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

// Swaps an ATA string into the raw order IDENTIFY data holds, blank padded to `size`.
std::vector<std::uint8_t> RawAtaString(const std::string& text, std::size_t size);

}  // namespace duomark::testing
