// The byte ranges of a disk image that hold what the emulator wrote, for file
// systems that cannot tell a file's holes themselves (FAT; Wine answers no such
// query). Outside them the image is a hole that copying and zeroing may skip.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace duomark::emu {

class ExtentMap {
 public:
  // Marks [start, end) as data, joining what it touches.
  void Add(std::uint64_t start, std::uint64_t end);
  // Marks [start, end) as hole, cutting the extents it overlaps.
  void Remove(std::uint64_t start, std::uint64_t end);
  // The first stretch of data within [from, end): false when there is none.
  bool NextData(std::uint64_t from, std::uint64_t end, std::uint64_t& dataStart, std::uint64_t& dataEnd) const;

  // One "start end" pair per line, in order.
  std::string ToText() const;
  // Nullopt for anything but what ToText writes: a damaged map must not turn data
  // into holes, so its image is then read as all data.
  static std::optional<ExtentMap> FromText(const std::string& text);

  const std::map<std::uint64_t, std::uint64_t>& Extents() const { return extents_; }

 private:
  std::map<std::uint64_t, std::uint64_t> extents_;  // start -> end, apart and not touching
};

}  // namespace duomark::emu
