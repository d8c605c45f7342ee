// Following a rebuild with the window's progress poll: what the percentage fields would
// show, plus the rate and the time left from two readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/Report.h"
#include "model/RebuildPoll.h"

namespace duomark::cli {

class RebuildFollower {
 public:
  // What one poll of the rebuild showed, taken at `nowMs`.
  void Take(const PollResult& result, std::int64_t nowMs);

  // The enclosure is not rebuilding: the fields empty.
  void ClearFields();

  // What the window's fields show after the polls so far.
  ProgressShown Shown() const;
  // Whole percentage last shown; -1 before the first successful poll.
  int Percent() const { return percent_; }
  // When the next poll is due, as the window's timer would have it.
  int IntervalMs() const { return intervalMs_; }

  // Sectors copied per second between the last two successful readings.
  std::optional<double> SectorsPerSecond() const;
  std::optional<std::int64_t> SecondsLeft() const;

 private:
  struct Reading {
    std::uint64_t current = 0;
    std::uint64_t maximum = 0;
    std::int64_t atMs = 0;
  };
  int intervalMs_ = kPollIntervalStartMs;
  int percent_ = -1;
  std::string percentField_;  // PercentEdit
  std::string fractionField_;  // ProgressEdit
  std::string currentLbaText_;
  std::string maxLbaText_;
  bool failed_ = false;
  std::optional<double> percentValue_;  // what the fields show, as a number
  std::optional<Reading> previous_;
  std::optional<Reading> last_;
};

// "12.3 MB/s" from sectors per second; "1:02:03" from seconds.
std::string RateText(double sectorsPerSecond);
std::string DurationText(std::int64_t seconds);

// One line of progress: percentage, LBAs, rate and time left.
std::string ProgressLine(const RebuildFollower& follower);
// The same behind a bar of `width` characters, for redrawing in place on a terminal.
std::string ProgressBar(const RebuildFollower& follower, int width);

}  // namespace duomark::cli
