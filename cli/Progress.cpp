/*
 * RebuildFollower turns successive rebuild polls into the strings and numbers the progress display
 * shows, and derives a copy rate and time left from its two latest readings. Each successful Take
 * stores the field texts, the poll interval and a timestamped LBA reading, shifting the older
 * reading into previous_; a failed poll only marks the fields "Error". Shown, SectorsPerSecond and
 * SecondsLeft read that state, and ProgressLine and ProgressBar format it. ClearFields resets the
 * fields and interval but keeps the stored readings.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string_view>

namespace duomark::cli {

namespace {

// Converts sectors to bytes for the rate: 200000 sectors/s × 512 / 1e6 gives "102.4 MB/s".
constexpr double kSectorBytes = 512.0;

// Strips only leading spaces; trailing ones stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

}  // namespace

void RebuildFollower::Take(const PollResult& result, std::int64_t nowMs) {
  // Returns before the readings, interval and LBA texts are touched, so a failed poll leaves the
  // rate's inputs as they were.
  if (result.removedPort || result.failed) {
    failed_ = true;
    percentField_ = fractionField_ = "Error";
    return;
  }
  failed_ = false;
  currentLbaText_ = result.currentLbaText;
  maxLbaText_ = result.maxLbaText;
  if (result.nextIntervalMs) intervalMs_ = *result.nextIntervalMs;
  // Without LBAs the reading stored below is 0 of 0.
  const ProgressAnswer lbas = result.lbas.value_or(ProgressAnswer{});
  if (result.percent) {
    percent_ = *result.percent;
    percentField_ = std::to_string(*result.percent);
    // The whole percentage sets the numeric value only until a fraction field has text; after that
    // the fraction's value wins.
    if (fractionField_.empty()) percentValue_ = *result.percent;
  }
  if (result.fractionText) {
    fractionField_ = *result.fractionText;
    // The number the field shows, to its one decimal.
    const double fraction = lbas.maxLba == 0 ? 0.0
                                             : static_cast<double>(lbas.currentLba) / static_cast<double>(lbas.maxLba) * 100.0;
    percentValue_ = std::round(fraction * 10.0) / 10.0;
  }
  // The end reads 100 % whatever the last answer said (a maximum of 0 after 95 %).
  if (result.finished) {
    percent_ = 100;
    fractionField_ = "100.0";
    percentValue_ = 100.0;
  }
  // Only successful polls reach here, so the rate always spans the two latest successful readings.
  previous_ = last_;
  last_ = Reading{lbas.currentLba, lbas.maxLba, nowMs};
}

void RebuildFollower::ClearFields() {
  intervalMs_ = kPollIntervalStartMs;
  percent_ = -1;
  percentField_.clear();
  fractionField_.clear();
  currentLbaText_.clear();
  maxLbaText_.clear();
  failed_ = false;
  percentValue_.reset();
}

ProgressShown RebuildFollower::Shown() const {
  ProgressShown shown;
  shown.failed = failed_;
  // The fraction text is preferred, trimmed; the whole percentage shows only while no fraction has
  // been set.
  shown.percentText = fractionField_.empty() ? percentField_ : Trimmed(fractionField_);
  shown.currentLbaText = currentLbaText_;
  shown.maxLbaText = maxLbaText_;
  // A failed follower reports no numeric percentage, though the LBA fields keep their last values.
  if (!failed_) shown.percent = percentValue_;
  if (last_) {
    shown.currentLba = last_->current;
    shown.maxLba = last_->maximum;
  }
  return shown;
}

std::optional<double> RebuildFollower::SectorsPerSecond() const {
  // Needs two readings with time moving forward and the current LBA not going back; otherwise
  // there is no rate.
  if (!previous_ || !last_ || last_->atMs <= previous_->atMs || last_->current < previous_->current)
    return std::nullopt;
  // Example: 1,000,000 to 1,600,000 sectors over 3000 ms gives 600000 × 1000 / 3000 = 200000
  // sectors per second.
  return static_cast<double>(last_->current - previous_->current) * 1000.0 /
         static_cast<double>(last_->atMs - previous_->atMs);
}

std::optional<std::int64_t> RebuildFollower::SecondsLeft() const {
  const auto rate = SectorsPerSecond();
  if (!rate || *rate <= 0.0 || !last_ || last_->maximum < last_->current) return std::nullopt;
  // Rounds to the nearest second: 1,000,000 sectors left at 200000 per second gives 5.
  return static_cast<std::int64_t>(static_cast<double>(last_->maximum - last_->current) / *rate + 0.5);
}

std::string RateText(double sectorsPerSecond) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB/s", sectorsPerSecond * kSectorBytes / 1e6);
  return text;
}

std::string DurationText(std::int64_t seconds) {
  char text[64];
  // Example: 3723 seconds gives "1:02:03"; the hours are not limited to two digits.
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string ProgressLine(const RebuildFollower& follower) {
  const ProgressShown shown = follower.Shown();
  if (shown.failed) return "Error";
  std::string line = shown.percentText + " %  LBA 0x" + shown.currentLbaText + " of 0x" + shown.maxLbaText;
  const auto rate = follower.SectorsPerSecond();
  line += "  " + (rate ? RateText(*rate) : std::string("-- MB/s"));
  const auto left = follower.SecondsLeft();
  line += "  " + (left ? DurationText(*left) : std::string("--:--:--")) + " left";
  return line;
}

std::string ProgressBar(const RebuildFollower& follower, int width) {
  // Clamping makes the -1 before the first poll an empty bar; width 20 at 37 % fills 740 / 100 = 7
  // characters and leaves 13 dashes.
  const int percent = std::clamp(follower.Percent(), 0, 100);
  const int filled = width * percent / 100;
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '-') + "] " + ProgressLine(follower);
}

}  // namespace duomark::cli
