#include "model/RebuildRules.h"

#include <algorithm>

namespace duomark {

namespace {

constexpr unsigned kSectorsPerGBShift = 21;

bool IsDiskPort(int port) { return port == 0 || port == 1; }

}  // namespace

std::uint32_t SectorCountToGB(std::uint64_t sectors) {
  return static_cast<std::uint32_t>(sectors >> kSectorsPerGBShift);
}

std::uint32_t SectorCountToGB(const std::uint8_t* sectorCount8) {
  std::uint64_t sectors = 0;
  for (int i = 7; i >= 0; --i) sectors = (sectors << 8) | sectorCount8[i];
  return SectorCountToGB(sectors);
}

RebuildRefusal RebuildRefusalFor(const DeviceRecord& record, int source) {
  if (!IsDiskPort(source)) return RebuildRefusal::NotADiskPort;
  const int target = 1 - source;
  // A healthy mirror has nothing to rebuild.
  if (record.Mode == kModeRaid1 && !record.Degraded) return RebuildRefusal::HealthyMirror;
  const RaidInfoSector& sec = record.Sectors[source];
  if (sec.RaidMode() != kModeRaid1) return RebuildRefusal::SourceNotMirror;
  if (!record.Ports[target].Present) return RebuildRefusal::TargetAbsent;
  // The target must hold the whole volume besides its own reserved tail: a few sectors
  // short would shrink the array and lose its end (where a GPT keeps its backup).
  const std::uint64_t targetSectors = record.DiskMaxLba[target] + 1;
  if (targetSectors <= sector::kReservedPerMember || targetSectors - sector::kReservedPerMember < sec.ArraySize())
    return RebuildRefusal::TargetTooSmall;
  return RebuildRefusal::None;
}

bool CanRebuildFrom(const DeviceRecord& record, int source) {
  return RebuildRefusalFor(record, source) == RebuildRefusal::None;
}

RebuildButtons RebuildButtonStates(const DeviceRecord& record) {
  return {CanRebuildFrom(record, 0), CanRebuildFrom(record, 1)};
}

bool SourceLargerThanTarget(const DeviceRecord& record, int source) {
  if (!IsDiskPort(source)) return false;
  const RaidInfoSector& target = record.Sectors[1 - source];
  return target.RaidMode() == kModeRaid1 &&
         SectorCountToGB(record.Sectors[source].ArraySize()) > SectorCountToGB(target.ArraySize());
}

const std::string& RebuildQuestion(int source, const Texts& texts) {
  return source == 0 ? texts.AtoBMsg : texts.BtoAMsg;
}

std::string MemberStamp(const DeviceRecord& record, int port) {
  if (!IsDiskPort(port) || !record.Ports[port].Present || record.DiskReadFailed[port]) return {};
  const RaidInfoSector& sec = record.Sectors[port];
  if (!sec.Valid()) return {};
  std::string digits(reinterpret_cast<const char*>(sec.TimeStamp()), 14);
  for (const char c : digits)
    if (c < '0' || c > '9') return {};
  return digits;
}

std::string StampDateTime(const std::string& digits14) {
  if (digits14.size() != 14) return {};
  for (const char c : digits14)
    if (c < '0' || c > '9') return {};
  return digits14.substr(0, 4) + "-" + digits14.substr(4, 2) + "-" + digits14.substr(6, 2) + " " +
         digits14.substr(8, 2) + ":" + digits14.substr(10, 2) + ":" + digits14.substr(12, 2);
}

std::array<bool, 2> LatestDataMembers(const DeviceRecord& record) {
  const std::string stamps[2] = {MemberStamp(record, 0), MemberStamp(record, 1)};
  // Equal-width digit strings order as the times they spell.
  const std::string latest = std::max(stamps[0], stamps[1]);
  if (latest.empty()) return {false, false};
  return {stamps[0] == latest, stamps[1] == latest};
}

bool SourceOlderThanTarget(const DeviceRecord& record, int source) {
  if (!IsDiskPort(source)) return false;
  const std::string from = MemberStamp(record, source);
  const std::string to = MemberStamp(record, 1 - source);
  return !from.empty() && !to.empty() && from < to;
}

std::string OlderSourceQuestion(const DeviceRecord& record, int source, const Texts& texts) {
  return FillInText(texts.OlderSourceMsg, std::to_string(source + 1), std::to_string(2 - source),
                    StampDateTime(MemberStamp(record, source)));
}

}  // namespace duomark
