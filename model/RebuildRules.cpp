/*
 * Decides whether a mirror rebuild may start in a given direction and what the user is asked
 * before it starts. RebuildRefusalFor checks the port, the mirror's health, the source's mode and
 * the target's presence, readability and size in turn, and returns the first refusal.
 * CanRebuildFrom and RebuildButtonStates reduce that to a yes or no per direction. AgesOf tells
 * which member stayed and which returned, from a newcomer disk, from a forgotten partner or, last
 * of all, from the stamps. LatestDataOf and SourceOlderThanTarget build on it, and
 * OlderSourceQuestion fills in the warning text.
 */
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
  // Byte 7 is shifted in first, so byte 0 ends up lowest. Bytes 00 00 40 00 00 00 00 00 give
  // 0x400000 sectors, which is 2 GB.
  for (int i = 7; i >= 0; --i) sectors = (sectors << 8) | sectorCount8[i];
  return SectorCountToGB(sectors);
}

std::optional<Refusal> RebuildRefusalFor(const DeviceRecord& record, int source) {
  using Reason = Refusal::Reason;
  // A port outside 0..1 is refused before it is used as an index.
  if (!IsDiskPort(source)) return Refusal{Reason::NoSuchDisk, source};
  const int target = 1 - source;
  // A healthy mirror has nothing to rebuild.
  if (record.Mode == kModeRaid1 && !record.Degraded) return Refusal{Reason::HealthyMirror};
  const RaidInfoSector& sec = record.Sectors[source];
  if (sec.RaidMode() != kModeRaid1) return Refusal{Reason::SourceNotMirror, source};
  if (!record.Ports[target].Present) return Refusal{Reason::DiskAbsent, target};
  // Its size is not known: a failed IDENTIFY leaves a last LBA of 0.
  if (record.DiskReadFailed[target]) return Refusal{Reason::DiskUnreadable, target};
  // The target must hold the whole volume besides its own reserved tail: a few sectors
  // short would shrink the array and lose its end (where a GPT keeps its backup).
  const std::uint64_t targetSectors = record.DiskMaxLba[target] + 1;
  // The first test keeps the unsigned subtraction from wrapping. With 16 reserved sectors, a
  // target whose last LBA is 999 has 984 usable sectors, so an array of 1000 sectors is refused.
  if (targetSectors <= sector::kReservedPerMember || targetSectors - sector::kReservedPerMember < sec.ArraySize()) {
    Refusal refusal{Reason::TargetTooSmall, target};
    refusal.diskSectors = targetSectors;
    refusal.arraySectors = sec.ArraySize();
    return refusal;
  }
  return std::nullopt;
}

bool CanRebuildFrom(const DeviceRecord& record, int source) { return !RebuildRefusalFor(record, source); }

RebuildButtons RebuildButtonStates(const DeviceRecord& record) {
  return {CanRebuildFrom(record, 0), CanRebuildFrom(record, 1)};
}

bool SourceLargerThanTarget(const DeviceRecord& record, int source) {
  if (!IsDiskPort(source)) return false;
  const RaidInfoSector& target = record.Sectors[1 - source];
  // A target without a RAID 1 sector never counts as smaller. Sizes are compared in whole GB, so a
  // difference of less than one GB is ignored.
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
  // Exactly 14 bytes are taken. Any non-digit, for example a zeroed stamp, gives an empty result.
  std::string digits(reinterpret_cast<const char*>(sec.TimeStamp()), 14);
  for (const char c : digits)
    if (c < '0' || c > '9') return {};
  return digits;
}

std::string StampDateTime(const std::string& digits14) {
  if (digits14.size() != 14) return {};
  for (const char c : digits14)
    if (c < '0' || c > '9') return {};
  // "12345678901234" becomes "1234-56-78 90:12:34".
  return digits14.substr(0, 4) + "-" + digits14.substr(4, 2) + "-" + digits14.substr(6, 2) + " " +
         digits14.substr(8, 2) + ":" + digits14.substr(10, 2) + ":" + digits14.substr(12, 2);
}

namespace {

// A disk that was read and holds a configuration sector.
bool IsMember(const DeviceRecord& record, int port) {
  return record.Ports[port].Present && !record.DiskReadFailed[port] && record.Sectors[port].Valid();
}

// Both partner fields are all zero, which is how a stamped survivor looks.
bool ForgotItsPartner(const RaidInfoSector& sec) {
  const auto zero = [](const std::uint8_t* bytes, std::size_t n) {
    return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
  };
  return zero(sec.PartnerSerial(), sector::kPartnerSerialSize) && zero(sec.PartnerModel(), sector::kPartnerModelSize);
}

MemberAges StayedIs(int port) {
  MemberAges ages;
  ages.age[static_cast<std::size_t>(port)] = MemberAge::Stayed;
  ages.age[static_cast<std::size_t>(1 - port)] = MemberAge::Returned;
  return ages;
}

}  // namespace

MemberAges AgesOf(const DeviceRecord& record) {
  const bool member[2] = {IsMember(record, 0), IsMember(record, 1)};
  // A newcomer is present and was read, but holds no valid sector.
  const bool newcomer[2] = {record.Ports[0].Present && !record.DiskReadFailed[0] && !member[0],
                            record.Ports[1].Present && !record.DiskReadFailed[1] && !member[1]};
  for (int p = 0; p < 2; ++p)
    if (member[p] && newcomer[1 - p]) return StayedIs(p);
  // From here on, both disks must be members.
  if (!member[0] || !member[1]) return {};
  const RaidInfoSector& s0 = record.Sectors[0];
  const RaidInfoSector& s1 = record.Sectors[1];
  // This applies only when both are RAID 1 and exactly one of them forgot its partner: that one
  // stayed.
  if (s0.RaidMode() == kModeRaid1 && s1.RaidMode() == kModeRaid1 && ForgotItsPartner(s0) != ForgotItsPartner(s1))
    return StayedIs(ForgotItsPartner(s0) ? 0 : 1);
  // Equal-width digit strings order as the times they spell.
  const std::string stamps[2] = {MemberStamp(record, 0), MemberStamp(record, 1)};
  // Missing or equal stamps leave both ages unknown. Otherwise the larger string is the later time
  // and marks the member that stayed.
  if (stamps[0].empty() || stamps[1].empty() || stamps[0] == stamps[1]) return {};
  MemberAges ages = StayedIs(stamps[0] > stamps[1] ? 0 : 1);
  ages.byStamp = true;
  return ages;
}

LatestData LatestDataOf(const DeviceRecord& record) {
  // A lone member holds the only data there is.
  for (int p = 0; p < 2; ++p)
    if (IsMember(record, p) && !record.Ports[1 - p].Present) return {{p == 0, p == 1}, false};
  const MemberAges ages = AgesOf(record);
  // When the ages come from signs rather than stamps, only the disk that stayed holds the latest
  // data.
  if (ages.Known() && !ages.byStamp)
    return {{ages.age[0] == MemberAge::Stayed, ages.age[1] == MemberAge::Stayed}, false};
  const std::string stamps[2] = {MemberStamp(record, 0), MemberStamp(record, 1)};
  // The empty string sorts first, so latest is empty only when neither stamp exists. Equal stamps
  // mark both disks.
  const std::string latest = std::max(stamps[0], stamps[1]);
  if (latest.empty()) return {};
  return {{stamps[0] == latest, stamps[1] == latest}, true};
}

OlderSource SourceOlderThanTarget(const DeviceRecord& record, int source) {
  // A source that is not a member is never reported as older.
  if (!IsDiskPort(source) || !IsMember(record, source)) return {};
  const MemberAges ages = AgesOf(record);
  if (ages.Known() && !ages.byStamp) return {ages.age[static_cast<std::size_t>(source)] == MemberAge::Returned, false};
  const std::string from = MemberStamp(record, source);
  const std::string to = MemberStamp(record, 1 - source);
  // Stamps are compared only when both are readable. If either is empty, the result is not older
  // but byStamp is still set.
  return {!from.empty() && !to.empty() && from < to, true};
}

std::string OlderSourceQuestion(const DeviceRecord& record, int source, const Texts& texts) {
  // Disks are shown 1-based: source 0 reads "1" to "2", source 1 reads "2" to "1".
  const std::string from = std::to_string(source + 1);
  const std::string to = std::to_string(2 - source);
  if (!SourceOlderThanTarget(record, source).byStamp) return FillInText(texts.ReturnedSourceMsg, from, to);
  return FillInText(texts.OlderSourceMsg, from, to, StampDateTime(MemberStamp(record, source)));
}

}  // namespace duomark
