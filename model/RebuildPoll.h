// Following a rebuild that runs inside the enclosure: what one poll's answer means and
// what the progress view shows. Pure: the answer is read by ops/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace duomark {

// The whole and fractional percentage of one progress answer.
struct RebuildProgress {
  int percent = -1;  // whole percentage, truncated; -1 when the query failed
  std::string currentLbaText;  // 12 uppercase hex digits
  std::string maxLbaText;
  std::optional<float> fraction;  // not produced when the query failed or the maximum is 0
};
// The progress of an answer (maximum and current LBA), or of a failed query (nullopt).
struct ProgressAnswer {
  std::uint64_t maxLba = 0;
  std::uint64_t currentLba = 0;
};
RebuildProgress ProgressOf(const std::optional<ProgressAnswer>& answer);

// "%4.1f": width 4, one decimal ("45.3", " 5.2").
std::string FormatFraction(float fraction);
// 12 uppercase hex digits, most significant first.
std::string LbaText(std::uint64_t lba);

inline constexpr int kPollIntervalStartMs = 10000;
inline constexpr int kPollIntervalSlowMs = 15000;  // below 95 %
inline constexpr int kPollIntervalFastMs = 10000;  // from 95 % on
inline constexpr int kHotSwapIntervalMs = 3000;
inline constexpr int kFinishPauseMs = 300;

// What one poll read: the progress answer (nullopt when the query failed) and both
// presence registers (nullopt where the read failed, which counts as no change).
struct RebuildReading {
  std::optional<ProgressAnswer> progress;
  std::array<std::optional<bool>, 2> present;
};

// What one poll asks the display to do, in this order: on `removedPort` a member left
// while the rebuild ran, which ends it (end polling, then the hot-swap handling); on
// `failed` show "Error" in both percentage fields and end polling (nothing else).
// Otherwise show the LBA texts; on `finished` run the end of the rebuild (timer off,
// "100.0", bar at 100, a pause, the finished notice, end polling, FinishRebuild,
// discovery); otherwise apply `percent` (field text and bar) with `nextIntervalMs`, and
// `fractionText`.
struct PollResult {
  std::optional<int> removedPort;
  bool failed = false;
  std::string currentLbaText;
  std::string maxLbaText;
  std::optional<ProgressAnswer> lbas;  // the same as numbers, when the answer was read
  bool finished = false;
  std::optional<int> percent;
  std::optional<int> nextIntervalMs;
  std::optional<std::string> fractionText;
  std::optional<float> fraction;  // the same as a number, for a front end's own format
  // The rebuild is over, one way or another: the enclosure's state is reset.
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

  // One poll of a rebuild between two members that were both present (`wasPresent`). A
  // pulled member leaves the answer at 0 of 0, which would pass for a finished or a
  // stalled rebuild: the presence registers tell.
  PollResult Step(const RebuildReading& reading, const std::array<bool, 2>& wasPresent);
  void Reset() { *this = RebuildPollState{}; }
};

}  // namespace duomark
