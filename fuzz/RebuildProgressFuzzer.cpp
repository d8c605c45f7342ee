// The rebuild progress answer, over a run of polls.
//
// Input: a sequence of polls until the input runs out, each one control byte and then
// the bridge's answers to the progress query and the two presence registers (see
// ScriptedBridge.h). The control byte picks what the percentage field shows before the
// poll: 0 what the last poll put there, 1 or 2 nothing (empty, "Error"), otherwise its
// own value.
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ScriptedBridge.h"
#include "ops/Monitor.h"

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
  DeviceRecord record;
  std::snprintf(record.DevicePath, sizeof record.DevicePath, "%s", kDevice);
  record.Ports[0].Present = record.Ports[1].Present = 1;
  for (int poll = 0; poll < kMaxPolls && stream.Remaining() > 0; ++poll) {
    const std::uint8_t control = stream.Byte();
    if (control == 1 || control == 2) state.ShownPercent.reset();
    if (control > 2) state.ShownPercent = control;
    const int lastPercent = state.LastRebuildPercent;
    const float lastFraction = state.LastRebuildFraction;

    bridge.ClearAnswers();
    const PollResult result = PollRebuild(record, state);
    const auto& answers = bridge.Answers();
    FUZZ_CHECK(answers.size() == 3 && answers[0].passThrough && !answers[1].passThrough && !answers[2].passThrough);
    // A presence register that was read and reads 0 is a member gone; a failed read is no change.
    std::optional<int> gone;
    for (int p = 0; p < 2 && !gone; ++p) {
      const auto& reg = answers[static_cast<std::size_t>(p) + 1];
      if (reg.result == 1 && !reg.aborted && (reg.delivered.empty() || reg.delivered[0] == 0)) gone = p;
    }
    FUZZ_CHECK(result.removedPort == gone);
    if (gone || answers[0].result != 1) {
      FUZZ_CHECK(result.Ended() && result.failed == !gone && !result.finished && !result.percent && !result.fractionText);
      FUZZ_CHECK(!state.ShownPercent);
      FUZZ_CHECK(state.LastRebuildPercent == lastPercent);
      FUZZ_CHECK(state.LastRebuildFraction == lastFraction);
      continue;
    }
    FUZZ_CHECK(!result.failed);
    const std::vector<std::uint8_t>& delivered = answers[0].delivered;
    const std::uint64_t maxLba = Le48(delivered, 0);
    const std::uint64_t currentLba = Le48(delivered, 6);
    FUZZ_CHECK(IsLbaText(result.maxLbaText, maxLba));
    FUZZ_CHECK(IsLbaText(result.currentLbaText, currentLba));
    if (result.percent) {
      const int r = *result.percent;
      FUZZ_CHECK(r >= 0);
      if (currentLba <= maxLba) FUZZ_CHECK(r <= 100);
      if (maxLba == 0) FUZZ_CHECK(r == 0);
      FUZZ_CHECK(state.LastRebuildPercent == r);
      FUZZ_CHECK(result.nextIntervalMs == (r < 95 ? kPollIntervalSlowMs : kPollIntervalFastMs));
      FUZZ_CHECK(state.ShownPercent == r);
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
