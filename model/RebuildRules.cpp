#include "model/RebuildRules.h"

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
  if (record.Mode == kModeRaid1 && record.Degraded == 0) return RebuildRefusal::HealthyMirror;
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

}  // namespace duomark
