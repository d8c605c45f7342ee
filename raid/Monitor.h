// Following a rebuild that runs inside the enclosure, and watching a mirror for a disk
// being pulled or inserted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/DeviceRecord.h"

namespace duomark {

struct RebuildProgress {
  int percent = -1;  // whole percentage, truncated; -1 when the query failed
  std::string currentLbaText;  // 12 uppercase hex digits
  std::string maxLbaText;
  std::optional<float> fraction;  // not produced when the query failed or the maximum is 0
};
RebuildProgress ReadRebuildProgress(const char* devicePath);

// "%4.1f": width 4, one decimal ("45.3", " 5.2").
std::string FormatFraction(float fraction);
// 12 uppercase hex digits, most significant first.
std::string LbaText(std::uint64_t lba);

inline constexpr int kPollIntervalStartMs = 10000;
inline constexpr int kPollIntervalSlowMs = 15000;  // below 95 %
inline constexpr int kPollIntervalFastMs = 10000;  // from 95 % on
inline constexpr int kHotSwapIntervalMs = 3000;
inline constexpr int kFinishPauseMs = 300;

// Reads the presence register of port 0 or 1: nullopt when the read failed.
std::optional<bool> ReadPortPresence(const DeviceRecord& record, int port);

// What one poll asks the display to do, in this order: on `removedPort` a member left
// while the rebuild ran, which ends it (end polling, then the hot-swap handling); on
// `failed` show "Error" in both percentage fields and end polling (nothing else).
// Otherwise show the LBA texts; on `finished` run the end of the rebuild (timer off,
// "100.0", bar at 100, repaint and pause, the finished notice, end polling,
// FinishRebuild, discovery); then apply `percent` (field text and bar) with
// `nextIntervalMs`, and `fractionText`.
struct PollResult {
  std::optional<int> removedPort;
  bool failed = false;
  std::string currentLbaText;
  std::string maxLbaText;
  bool finished = false;
  std::optional<int> percent;
  std::optional<int> nextIntervalMs;
  std::optional<std::string> fractionText;
  // The rebuild is over, one way or another: the caller resets the enclosure's state.
  bool Ended() const { return removedPort.has_value() || failed || finished; }
};

// The last values shown for one enclosure's rebuild. Kept per enclosure and reset when
// its rebuild ends and whenever it is seen not rebuilding, so that a reading of 0 counts
// as the end only for the rebuild that was followed past 95 %.
struct RebuildPollState {
  int LastRebuildPercent = -1;
  float LastRebuildFraction = -1.0f;
  int IntervalMs = kPollIntervalStartMs;
  // What the whole-percentage field shows: none while it is empty or reads "Error".
  std::optional<int> ShownPercent;

  // One poll: the progress query, then both presence registers (a pulled member leaves
  // the answer at 0 of 0, which would pass for a finished or a stalled rebuild).
  PollResult Poll(const DeviceRecord& record);
  void Reset() { *this = RebuildPollState{}; }
};

// After a finished rebuild: reads each present member's sector again, clears its
// RebuildState bytes and writes it back with a flush. Only a sector that was read and
// carries the signature is written, so a failed read never puts a blank sector over a
// member's configuration. Returns how many sectors were written.
int FinishRebuild(DeviceRecord& record);

// After a presence change of a mirror's disk: flags the position, clears a rebuild mark
// and, with one disk left, stamps it and forgets its partner. A lone disk without a valid
// sector is not a member and is not written. Returns how many sectors were written.
int HandleHotSwap(DeviceTable& table, int d);

// One check of the selected enclosure's presence registers against its snapshot. True
// when a change was seen and HandleHotSwap ran: the caller stops the watch, shows
// Texts::HotSwapMsg and runs discovery.
bool HotSwapCheck(DeviceTable& table);

}  // namespace duomark
