#include "raid/Monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bridge/Commands.h"
#include "bridge/DiskIdentity.h"
#include "raid/DiskWrites.h"

namespace duomark {

namespace {

constexpr std::uint64_t kLba48Mask = (std::uint64_t{1} << 48) - 1;
constexpr int kFastFromPercent = 95;
constexpr int kRegisterLength = 4;

bool HasSignature(const std::uint8_t* raw) {
  return std::memcmp(raw + sector::kSignature, sector::kSignatureText, 2) == 0;
}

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

RebuildProgress ReadRebuildProgress(const char* devicePath) {
  RebuildProgress progress;
  RebuildProgressAnswer answer;
  if (!QueryRebuildProgress(devicePath, answer)) return progress;
  progress.maxLbaText = LbaText(answer.maxLba);
  progress.currentLbaText = LbaText(answer.currentLba);
  if (answer.maxLba == 0) {
    progress.percent = 0;
    return progress;
  }
  const double value = static_cast<double>(answer.currentLba) / static_cast<double>(answer.maxLba) * 100.0;
  progress.fraction = static_cast<float>(value);
  // A current LBA far beyond the maximum must not overflow the whole percentage.
  progress.percent = static_cast<int>(std::min(value, 1.0e9));
  return progress;
}

std::optional<bool> ReadPortPresence(const DeviceRecord& record, int port) {
  const std::uint16_t address = port == 0 ? kRegisterPort0Present : kRegisterPort1Present;
  std::uint8_t value[kRegisterLength] = {};
  if (!ReadBridgeRegister(record.DevicePath, value, address, kRegisterLength)) return std::nullopt;
  return value[0] != 0;
}

PollResult RebuildPollState::Poll(const DeviceRecord& record) {
  PollResult result;
  const RebuildProgress progress = ReadRebuildProgress(record.DevicePath);
  for (int p = 0; p < 2; ++p) {
    // A failed read counts as no change, as in the hot-swap check.
    const std::optional<bool> present = ReadPortPresence(record, p);
    if (record.Ports[p].Present && present == false && !result.removedPort) result.removedPort = p;
  }
  if (result.removedPort || progress.percent < 0) {
    result.failed = !result.removedPort;
    ShownPercent.reset();
    return result;
  }
  const int r = progress.percent;
  result.currentLbaText = progress.currentLbaText;
  result.maxLbaText = progress.maxLbaText;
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
    LastRebuildFraction = fraction;
  }
  return result;
}

int FinishRebuild(DeviceRecord& record) {
  int written = 0;
  for (int p = 0; p < 2; ++p) {
    if (!record.Ports[p].Present) continue;
    std::uint8_t raw[sector::kSize] = {};
    // Only a sector actually read back, and still a configuration, is written: a failed
    // read leaves zeros that would erase the member's configuration.
    if (!ReadRaidInfoSector(record.DevicePath, raw, sector::kSize, record.DiskMaxLba[p], p,
                            record.Is1394, record.Ports[p].Lba48))
      continue;
    if (!HasSignature(raw)) continue;
    std::memset(raw + sector::kRebuildState, 0, sector::kRebuildStateSize);
    WriteConfigSectorAndFlush(record, p, raw, FlushWhen::Always);
    ++written;
  }
  return written;
}

int HandleHotSwap(DeviceTable& table, int d) {
  table.HotSwapFlags[d] = 1;
  DeviceRecord& record = table.Record(d);
  const int present = (record.Ports[0].Present ? 1 : 0) + (record.Ports[1].Present ? 1 : 0);
  char digits[15] = {};
  if (present == 1) FormatTimeStamp(digits);

  int written = 0;
  for (int k = 0; k < 2; ++k) {
    if (!record.Ports[k].Present) continue;
    RaidInfoSector& sec = record.Sectors[k];
    bool write = present == 1;
    if (sec.IsRebuildSource()) {
      // A rebuild cannot go on with a member gone or replaced.
      std::memset(sec.bytes + sector::kRebuildMark, 0, 1 + sector::kRebuildStateSize);
      write = true;
    }
    if (present == 1) StampAsLoneMember(sec, digits);
    // A disk without a valid sector is no member; it may hold a user's data.
    if (!write || !sec.Valid()) continue;
    WriteConfigSectorAndFlush(record, k, sec.bytes, FlushWhen::Always);
    ++written;
  }
  return written;
}

bool HotSwapCheck(DeviceTable& table) {
  if (table.IdListCount == 0) return false;
  const int d = table.SelectedDevice;
  if (d < 0 || d >= table.DeviceCount) return false;
  DeviceRecord& record = table.Record(d);
  for (int p = 0; p < 2; ++p) {
    // A failed read counts as no change for that port.
    if (const std::optional<bool> present = ReadPortPresence(record, p)) record.Ports[p].Present = *present ? 1 : 0;
  }
  const auto& snapshot = table.PortSnapshots[d];
  if (record.Ports[0].Present == snapshot[0].Present && record.Ports[1].Present == snapshot[1].Present)
    return false;
  HandleHotSwap(table, d);
  return true;
}

}  // namespace duomark
