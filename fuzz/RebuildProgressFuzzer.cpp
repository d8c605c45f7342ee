// The rebuild progress answer, over a run of polls.
//
// Input: a sequence of polls until the input runs out, each one control byte and then
// the bridge's answer to the progress query (see ScriptedBridge.h). The control byte
// picks what the percentage field shows before the poll: 0 what the last poll put
// there, 1 empty, 2 "Error", otherwise its own value as decimal text.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ScriptedBridge.h"
#include "raid/Monitor.h"

using namespace duomark;

namespace {

constexpr const char* kDevice = "usb\\vid_1e4e&pid_5678\\FUZZ0001";
constexpr int kMaxPolls = 64;

std::uint64_t Le48(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 6; i-- > 0;) value = (value << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
  return value;
}

bool IsLbaText(const std::string& text, std::uint64_t value) {
  if (text.size() != 12) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return std::strtoull(text.c_str(), nullptr, 16) == value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteStream stream(data, size);
  fuzz::ScriptedBridge bridge(stream);
  RebuildPollState state;
  std::string shown;
  for (int poll = 0; poll < kMaxPolls && stream.Remaining() > 0; ++poll) {
    const std::uint8_t control = stream.Byte();
    if (control == 1) shown.clear();
    if (control == 2) shown = "Error";
    if (control > 2) shown = std::to_string(control);
    const int lastPercent = state.LastRebuildPercent;
    const float lastFraction = state.LastRebuildFraction;

    const PollResult result = state.Poll(kDevice, shown);
    if (bridge.LastResult() != 1) {
      FUZZ_CHECK(result.failed && !result.finished && !result.percent && !result.fractionText);
      FUZZ_CHECK(state.LastRebuildPercent == lastPercent);
      FUZZ_CHECK(state.LastRebuildFraction == lastFraction);
      shown = "Error";
      continue;
    }
    FUZZ_CHECK(!result.failed);
    const std::uint64_t maxLba = Le48(bridge.LastDelivered(), 0);
    const std::uint64_t currentLba = Le48(bridge.LastDelivered(), 6);
    FUZZ_CHECK(IsLbaText(result.maxLbaText, maxLba));
    FUZZ_CHECK(IsLbaText(result.currentLbaText, currentLba));
    if (result.percent) {
      const int r = *result.percent;
      FUZZ_CHECK(r >= 0);
      if (currentLba <= maxLba) FUZZ_CHECK(r <= 100);
      if (maxLba == 0) FUZZ_CHECK(r == 0);
      FUZZ_CHECK(state.LastRebuildPercent == r);
      FUZZ_CHECK(result.nextIntervalMs == (r < 95 ? kPollIntervalSlowMs : kPollIntervalFastMs));
      shown = std::to_string(r);
    } else {
      FUZZ_CHECK(!result.nextIntervalMs && state.LastRebuildPercent == lastPercent);
    }
    if (result.finished) FUZZ_CHECK(currentLba >= maxLba || lastPercent >= 95);
    if (result.fractionText) {
      FUZZ_CHECK(result.fractionText->size() >= 4);
      const double fraction = std::strtod(result.fractionText->c_str(), nullptr);
      FUZZ_CHECK(std::fabs(fraction - state.LastRebuildFraction) <= 0.05 + 1e-6 * std::fabs(fraction));
    }
  }
  return 0;
}
