#include "cli/Session.h"

#include <cstring>

#include "cli/Services.h"

namespace duomark::cli {

namespace {

// How often the tool looks for an enclosure coming back from its warm boot.
constexpr std::int64_t kReturnPollMs = 250;
// An enclosure that restarts faster than we look is never seen gone; once it has been
// listed this long after the warm boot it counts as back.
constexpr std::int64_t kReturnGraceMs = 3000;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<int> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Session::Session() : table_(MakeDeviceTable()) {}

void Session::Discover() { labels_ = RunDiscovery(*table_, texts_).labels; }

std::string PathOf(const DeviceRecord& record) {
  return std::string(record.DevicePath, strnlen(record.DevicePath, kDevicePathSize));
}

const char* TransportName(const DeviceRecord& record) { return record.Is1394 ? "1394" : "USB"; }

std::optional<int> Session::Find(const std::string& enc) const {
  const int count = table_->DeviceCount;
  if (const auto number = ParseNumber(enc); number && *number >= 1 && *number <= count) return *number - 1;
  std::optional<int> folded;
  int foldedMatches = 0;
  std::string wanted = Lower(enc);
  if (wanted.rfind("0x", 0) == 0) wanted.erase(0, 2);
  for (int i = 0; i < count; ++i) {
    const DeviceRecord& record = table_->Record(i);
    const std::string serial(record.SerialText, strnlen(record.SerialText, kSerialTextSize));
    if (serial.empty()) continue;
    if (serial == enc) return i;
    if (Lower(serial) == wanted) {
      folded = i;
      ++foldedMatches;
    }
  }
  // Serials that differ only in letter case are different enclosures: ambiguous.
  if (foldedMatches == 1) return folded;
  return std::nullopt;
}

std::optional<int> Session::FindPath(const std::string& path) const {
  for (int i = 0; i < table_->DeviceCount; ++i)
    if (SameEnclosure(path, PathOf(table_->Record(i)))) return i;
  return std::nullopt;
}

StatusView Session::Show(int index, const StatusChoices& choices, bool writeSectors) {
  // A valid index always gives a view; the empty table is ruled out by Find().
  return RunStatusUpdate(*table_, index, choices, texts_, writeSectors).value_or(StatusView{});
}

bool EnclosureListed(const std::string& path) {
  const IdentifierList list = ReadIdentifierList();
  for (const auto& slot : list.slots)
    if (slot && !slot->empty() && SameEnclosure(*slot, path)) return true;
  return false;
}

std::optional<int> Session::WaitForReturn(const std::string& path, Clock& clock, std::int64_t limitMs,
                                          const std::function<bool()>& stopRequested) {
  const std::int64_t start = clock.NowMs();
  bool seenGone = false;
  for (;;) {
    const std::int64_t now = clock.NowMs();
    if (!EnclosureListed(path)) {
      seenGone = true;
    } else if (seenGone || now - start >= kReturnGraceMs) {
      Discover();
      if (const auto index = FindPath(path)) return index;
    }
    if (now - start >= limitMs || stopRequested()) return std::nullopt;
    clock.SleepMs(kReturnPollMs);
  }
}

}  // namespace duomark::cli
