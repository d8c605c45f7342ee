/*
 * Converts between bytes and blank-separated hex text, and lays out ATA strings in the
 * byte-swapped order of IDENTIFY words.
 */
#include "tests/support/HexBytes.h"

#include <sstream>

namespace duomark::testing {

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  return out;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::vector<std::uint8_t> RawAtaString(const std::string& text, std::size_t size) {
  std::string padded = text.substr(0, size);
  padded.resize(size, ' ');
  std::vector<std::uint8_t> raw(size);
  // Swaps each pair of characters, so "AB" is stored as 'B','A'. With an odd size, the last byte
  // stays zero.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    raw[i] = static_cast<std::uint8_t>(padded[i + 1]);
    raw[i + 1] = static_cast<std::uint8_t>(padded[i]);
  }
  return raw;
}

}  // namespace duomark::testing
