#include "ops/Monitor.h"

#include <cstring>

#include "ops/Channel.h"
#include "ops/ConfigWriter.h"
#include "protocol/TimeStamp.h"

namespace duomark {

namespace {

std::optional<ProgressAnswer> QueryProgress(const EnclosureChannel& channel) {
  RebuildProgressAnswer answer;
  if (!channel.QueryProgress(answer)) return std::nullopt;
  return ProgressAnswer{answer.maxLba, answer.currentLba};
}

}  // namespace

RebuildProgress ReadRebuildProgress(const char* devicePath) {
  return ProgressOf(QueryProgress(EnclosureChannel(devicePath, false)));
}

std::optional<bool> ReadPortPresence(const DeviceRecord& record, int port) { return ChannelOf(record).Presence(port); }

PollResult PollRebuild(const DeviceRecord& record, RebuildPollState& state) {
  const EnclosureChannel channel = ChannelOf(record);
  RebuildReading reading;
  reading.progress = QueryProgress(channel);
  for (int p = 0; p < kDisks; ++p) reading.present[static_cast<std::size_t>(p)] = channel.Presence(p);
  return state.Step(reading, {record.Ports[0].Present, record.Ports[1].Present});
}

int FinishRebuild(const DeviceRecord& record) {
  const EnclosureChannel channel = ChannelOf(record);
  int written = 0;
  for (int p = 0; p < kDisks; ++p) {
    if (!record.Ports[p].Present) continue;
    std::uint8_t raw[sector::kSize] = {};
    // Only a sector actually read back, and still a configuration, is written: a failed
    // read leaves zeros that would erase the member's configuration.
    if (!channel.ReadRaidInfo(p, raw)) continue;
    if (!HasSignature(raw)) continue;
    ClearRebuildState(raw);
    WriteConfigSectorAndFlush(record, p, raw, FlushWhen::Always);
    ++written;
  }
  return written;
}

int HandleHotSwap(DeviceTable& table, int d) {
  table.HotSwapFlags[static_cast<std::size_t>(d)] = 1;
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
      ClearRebuildMark(sec);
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

bool PresenceChanged(DeviceTable& table, int d) {
  if (table.IdListCount == 0) return false;
  if (d < 0 || d >= table.DeviceCount) return false;
  DeviceRecord& record = table.Record(d);
  const EnclosureChannel channel = ChannelOf(record);
  for (int p = 0; p < kDisks; ++p) {
    // A failed read counts as no change for that port.
    if (const std::optional<bool> present = channel.Presence(p)) record.Ports[p].Present = *present;
  }
  const auto& snapshot = table.PortSnapshots[static_cast<std::size_t>(d)];
  return record.Ports[0].Present != snapshot[0].Present || record.Ports[1].Present != snapshot[1].Present;
}

bool HotSwapCheck(DeviceTable& table, int d) {
  if (!PresenceChanged(table, d)) return false;
  HandleHotSwap(table, d);
  return true;
}

}  // namespace duomark
