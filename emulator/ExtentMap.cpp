/*
 * Keeps the written byte ranges of an image as start-to-end entries that never overlap or touch.
 * Add and Remove restore that rule after each change, NextData serves readers that skip holes, and
 * ToText and FromText save and reload the map in one strict form.
 */
#include "emulator/ExtentMap.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace duomark::emu {

// Each overlapped extent is erased and its parts outside [start, end) are put back: {10→30} minus
// [15, 20) leaves {10→15, 20→30}.
void ExtentMap::Remove(std::uint64_t start, std::uint64_t end) {
  if (start >= end) return;
  auto it = extents_.lower_bound(start);
  if (it != extents_.begin() && std::prev(it)->second > start) --it;
  while (it != extents_.end() && it->first < end) {
    const std::uint64_t from = it->first;
    const std::uint64_t to = it->second;
    it = extents_.erase(it);
    if (from < start) extents_[from] = start;
    // The right part starts at end, so the iterator left on it ends the loop.
    if (to > end) it = extents_.emplace(end, to).first;
  }
}

// Removing first leaves no overlap, so only neighbours touching at end or at start remain to join:
// {0→10, 20→30} plus [10, 20) becomes {0→30}.
void ExtentMap::Add(std::uint64_t start, std::uint64_t end) {
  if (start >= end) return;
  Remove(start, end);
  if (auto next = extents_.find(end); next != extents_.end()) {
    end = next->second;
    extents_.erase(next);
  }
  auto it = extents_.lower_bound(start);
  if (it != extents_.begin() && std::prev(it)->second == start) {
    std::prev(it)->second = end;
    return;
  }
  extents_[start] = end;
}

bool ExtentMap::NextData(std::uint64_t from, std::uint64_t end, std::uint64_t& dataStart,
                         std::uint64_t& dataEnd) const {
  if (from >= end) return false;
  auto it = extents_.upper_bound(from);
  // upper_bound skips an extent starting exactly at from; stepping back to one that still covers
  // from finds it again.
  if (it != extents_.begin() && std::prev(it)->second > from) --it;
  if (it == extents_.end() || it->first >= end) return false;
  dataStart = std::max(from, it->first);
  dataEnd = std::min(end, it->second);
  return true;
}

std::string ExtentMap::ToText() const {
  std::string text;
  for (const auto& [start, end] : extents_) text += std::to_string(start) + ' ' + std::to_string(end) + '\n';
  return text;
}

namespace {

// Reads one unsigned decimal number at `at`; nullopt when there is none or it overflows.
std::optional<std::uint64_t> Number(const std::string& text, std::size_t& at) {
  std::uint64_t value = 0;
  const std::size_t first = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    const auto digit = static_cast<std::uint64_t>(text[at] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++at;
  }
  if (at == first) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ExtentMap> ExtentMap::FromText(const std::string& text) {
  ExtentMap map;
  std::uint64_t lastEnd = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = Number(text, at);
    // Every pair needs its space and its newline, so text cut short is rejected; empty text gives
    // an empty map.
    if (!start || at >= text.size() || text[at++] != ' ') return std::nullopt;
    const auto end = Number(text, at);
    if (!end || at >= text.size() || text[at++] != '\n') return std::nullopt;
    // In order, apart and not empty, as ToText writes them.
    if (*start >= *end || (!map.extents_.empty() && *start <= lastEnd)) return std::nullopt;
    map.extents_[*start] = *end;
    lastEnd = *end;
  }
  return map;
}

}  // namespace duomark::emu
