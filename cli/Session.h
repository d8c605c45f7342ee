// One run of the tool over the attached enclosures: the device table, discovery, the
// status update and the lookup of an enclosure by number or serial.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceRecord.h"
#include "devices/Discovery.h"
#include "devices/StatusView.h"
#include "devices/Texts.h"

namespace duomark::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // an operation failed or is not possible here
inline constexpr int kExitUsage = 2;     // bad usage
inline constexpr int kExitRefused = 3;   // a question was not answered yes
inline constexpr int kExitNoEnclosure = 4;
inline constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C before the end, as shells report it

class Clock;

class Session {
 public:
  Session();

  DeviceTable& Table() { return *table_; }
  const Texts& TextTable() const { return texts_; }
  int Count() const { return table_->DeviceCount; }
  DeviceRecord& Record(int index) { return table_->Record(index); }
  const std::string& Label(int index) const { return labels_.at(static_cast<std::size_t>(index)); }

  // A whole discovery, as the Refresh button runs it.
  void Discover();

  // The 0-based table index of ENC: a number 1..count, else an exact serial, else a
  // serial that matches one enclosure regardless of case (with or without "0x").
  std::optional<int> Find(const std::string& enc) const;
  // The index of the enclosure whose identifier denotes the same enclosure as `path`.
  std::optional<int> FindPath(const std::string& path) const;

  // The window's status update for record `index`, as selecting it in the device list
  // does. With writeSectors false nothing is written to any disk.
  StatusView Show(int index, const StatusChoices& choices = {}, bool writeSectors = true);

  // After a warm boot: waits until the enclosure has left and is listed again, then
  // rediscovers. Returns its new index, or nullopt when the time limit passed or a stop
  // was requested first.
  std::optional<int> WaitForReturn(const std::string& path, Clock& clock, std::int64_t limitMs,
                                   const std::function<bool()>& stopRequested);

 private:
  std::unique_ptr<DeviceTable> table_;
  Texts texts_;
  std::vector<std::string> labels_;
};

// The enclosure is listed by the bridge library right now (identifiers only).
bool EnclosureListed(const std::string& path);

// "USB" or "1394", as the device tree names the transport.
const char* TransportName(const DeviceRecord& record);

// The record's identifier as text.
std::string PathOf(const DeviceRecord& record);

}  // namespace duomark::cli
