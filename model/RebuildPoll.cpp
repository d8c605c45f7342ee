#include "model/RebuildPoll.h"

#include <algorithm>
#include <cstdio>

namespace duomark {

namespace {

constexpr std::uint64_t kLba48Mask = (std::uint64_t{1} << 48) - 1;
constexpr int kFastFromPercent = 95;

}  // namespace

std::string LbaText(std::uint64_t lba) {
  char text[16];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(lba & kLba48Mask));
  return text;
}

std::string FormatFraction(float fraction) {
  char text[64];
  std::snprintf(text, sizeof text, "%4.1f", static_cast<double>(fraction));
  return text;
}

RebuildProgress ProgressOf(const std::optional<ProgressAnswer>& answer) {
  RebuildProgress progress;
  if (!answer) return progress;
  progress.maxLbaText = LbaText(answer->maxLba);
  progress.currentLbaText = LbaText(answer->currentLba);
  if (answer->maxLba == 0) {
    progress.percent = 0;
    return progress;
  }
  const double value = static_cast<double>(answer->currentLba) / static_cast<double>(answer->maxLba) * 100.0;
  progress.fraction = static_cast<float>(value);
  // A current LBA far beyond the maximum must not overflow the whole percentage.
  progress.percent = static_cast<int>(std::min(value, 1.0e9));
  return progress;
}

PollResult RebuildPollState::Step(const RebuildReading& reading, const std::array<bool, 2>& wasPresent) {
  PollResult result;
  for (int p = 0; p < 2; ++p) {
    if (wasPresent[static_cast<std::size_t>(p)] && reading.present[static_cast<std::size_t>(p)] == false) {
      result.removedPort = p;
      break;
    }
  }
  const RebuildProgress progress = ProgressOf(reading.progress);
  if (result.removedPort || progress.percent < 0) {
    result.failed = !result.removedPort;
    ShownPercent.reset();
    return result;
  }
  const int r = progress.percent;
  result.currentLbaText = progress.currentLbaText;
  result.maxLbaText = progress.maxLbaText;
  result.lbas = reading.progress;
  // The bridge answers a maximum of 0 once the rebuild is over; before 95 % that is
  // read as not started yet.
  result.finished = r == 100 || (r == 0 && LastRebuildPercent >= kFastFromPercent);

  if (ShownPercent != r) {
    result.percent = r;
    ShownPercent = r;
    LastRebuildPercent = r;
    IntervalMs = r < kFastFromPercent ? kPollIntervalSlowMs : kPollIntervalFastMs;
    result.nextIntervalMs = IntervalMs;
  }
  // Without a maximum there is no fraction; 0.0 agrees with the whole percentage shown.
  const float fraction = progress.fraction.value_or(0.0f);
  if (fraction != LastRebuildFraction) {
    result.fractionText = FormatFraction(fraction);
    result.fraction = fraction;
    LastRebuildFraction = fraction;
  }
  return result;
}

}  // namespace duomark
