/*
 * Plans each configuration change before it is written, and checks the record read back
 * afterwards. The Plan functions fill in which ports get a new sector (written) and whose data is
 * lost (dataLost), and DescribeChange phrases that as one sentence. WrittenMismatch and
 * RebuildEndedUnfollowed compare a re-read record with the plan, using the same WritesBlank rule
 * as the description.
 */
#include "model/PlannedChange.h"

#include "model/ApplyRules.h"

namespace duomark {

namespace {

std::string DiskName(int port) { return "disk " + std::to_string(port + 1); }

PlannedChange Planned(const DeviceRecord& record, PlannedChange::Kind kind) {
  PlannedChange change;
  change.kind = kind;
  change.serial = SerialOf(record);
  change.currentMode = record.Mode;
  return change;
}

std::array<bool, 2> PresentPorts(const DeviceRecord& record) {
  return {record.Ports[0].Present, record.Ports[1].Present};
}

// "disk 1 and disk 2", "disk 2", or empty.
std::string DiskList(const std::array<bool, 2>& ports) {
  if (ports[0] && ports[1]) return "disk 1 and disk 2";
  if (ports[0]) return DiskName(0);
  if (ports[1]) return DiskName(1);
  return {};
}

const char* ModeText(int mode) { return mode == kModeNotConfigured ? "no array" : RaidModeName(mode); }

// A blank written sector leaves the member unconfigured.
bool WritesBlank(const PlannedChange& change) {
  // An Apply of JBOD counts as a blank write only without over2TB; with it, the members must read
  // back as a valid JBOD sector.
  return change.kind == PlannedChange::Kind::DeleteArray || change.kind == PlannedChange::Kind::DeleteDisk ||
         (change.kind == PlannedChange::Kind::Apply && change.newMode == kModeJbod && !change.over2TB);
}

bool SameMode(int found, int wanted) {
  // The two span codes count as one mode, so a span read back under the other code still matches.
  const auto span = [](int mode) { return mode == kModeSpan || mode == kModeSpanWritten; };
  return found == wanted || (span(found) && span(wanted));
}

// What one member holds, as the mismatch names it.
std::string Found(const DeviceRecord& after, int p) {
  if (!after.Ports[p].Present) return DiskName(p) + " is not there";
  if (after.DiskReadFailed[p]) return DiskName(p) + " could not be read";
  const RaidInfoSector& sec = after.Sectors[p];
  if (!sec.Valid()) return DiskName(p) + " holds no RAID information";
  return DiskName(p) + " holds " + RaidModeName(sec.RaidMode());
}

}  // namespace

PlannedChange PlanApply(const DeviceRecord& record, int raidMode, bool over2TB) {
  PlannedChange change = Planned(record, PlannedChange::Kind::Apply);
  change.newMode = raidMode;
  change.over2TB = over2TB;
  change.written = PresentPorts(record);
  // A mirror that becomes JBOD keeps each disk's data: its boot area is not wiped.
  if (BootAreaWipeDue(record.Mode, raidMode)) change.dataLost = change.written;
  return change;
}

PlannedChange PlanDeleteArray(const DeviceRecord& record, bool includeMbr) {
  PlannedChange change = Planned(record, PlannedChange::Kind::DeleteArray);
  change.written = PresentPorts(record);
  // A mirror's disks each keep a whole copy unless their first sector is blanked too;
  // a stripe or span is gone with its configuration.
  if (includeMbr || record.Mode != kModeRaid1) change.dataLost = change.written;
  return change;
}

PlannedChange PlanDeleteDisk(const DeviceRecord& record, int port, bool includeMbr) {
  PlannedChange change = Planned(record, PlannedChange::Kind::DeleteDisk);
  change.port = port;
  // An out-of-range port plans no writes and no loss.
  if (port == 0 || port == 1) {
    change.written[static_cast<std::size_t>(port)] = record.Ports[port].Present;
    const bool mirrorMember = record.Sectors[port].Valid() && record.Sectors[port].RaidMode() == kModeRaid1;
    if (includeMbr || !mirrorMember) change.dataLost = change.written;
  }
  return change;
}

PlannedChange PlanRebuild(const DeviceRecord& record, int source) {
  PlannedChange change = Planned(record, PlannedChange::Kind::Rebuild);
  change.port = source;
  if (source == 0 || source == 1) {
    change.newMode = record.Sectors[source].RaidMode();
    change.written = PresentPorts(record);
    // The port other than the source is always marked lost: source 0 overwrites disk 2.
    change.dataLost[static_cast<std::size_t>(1 - source)] = true;
  }
  return change;
}

std::string DescribeChange(const PlannedChange& change) {
  std::string text;
  switch (change.kind) {
    case PlannedChange::Kind::Apply:
      text = std::string(ModeText(change.currentMode)) + " -> " +
             (WritesBlank(change) ? std::string("JBOD (unconfigured disks)") : std::string(ModeText(change.newMode)));
      break;
    case PlannedChange::Kind::DeleteArray:
      text = std::string(ModeText(change.currentMode)) + " -> no array";
      break;
    case PlannedChange::Kind::DeleteDisk:
      text = "the RAID information of " + DiskName(change.port) + " is deleted (" + ModeText(change.currentMode) +
             " -> no array on " + DiskName(change.port) + ")";
      break;
    case PlannedChange::Kind::Rebuild:
      text = std::string(ModeText(change.newMode)) + " rebuilt from " + DiskName(change.port) + " onto " +
             DiskName(1 - change.port);
      break;
  }
  const std::string lost = DiskList(change.dataLost);
  // A RAID 1 delete without its first sector ends "; no disk's data is lost"; deleting disk 2 with
  // includeMbr ends "; the data on disk 2 is lost".
  text += lost.empty() ? "; no disk's data is lost" : "; the data on " + lost + " is lost";
  return text;
}

namespace {

// Both members hold RAID 1 sectors that agree and carry the request's stamp.
bool WholeMirrorOfThisRebuild(const DeviceRecord& after, const PlannedChange& change) {
  // Without a request stamp there is nothing to match, and a mirror still degraded or rebuilding
  // does not count as whole.
  if (change.stamp.empty() || after.Mode != kModeRaid1 || after.Degraded || after.RebuildActive) return false;
  for (int p = 0; p < kDisks; ++p) {
    const RaidInfoSector& sec = after.Sectors[p];
    if (!after.Ports[p].Present || after.DiskReadFailed[p] || !sec.Valid() || sec.RaidMode() != kModeRaid1) return false;
    // The stamp is compared as exactly 14 raw sector bytes, so a change.stamp of any other length
    // never matches.
    if (std::string(reinterpret_cast<const char*>(sec.TimeStamp()), 14) != change.stamp) return false;
  }
  return true;
}

}  // namespace

bool RebuildEndedUnfollowed(const DeviceRecord& after, const PlannedChange& change) {
  if (change.kind != PlannedChange::Kind::Rebuild || !WholeMirrorOfThisRebuild(after, change)) return false;
  for (int p = 0; p < kDisks; ++p) {
    const RaidInfoSector& sec = after.Sectors[p];
    // A sector still marked as a rebuild source rules this case out.
    if (sec.IsRebuildSource()) return false;
  }
  for (int p = 0; p < kDisks; ++p) {
    const std::uint8_t* state = after.Sectors[p].bytes + sector::kRebuildState;
    // True when the mirror is whole and unmarked, but some member's three rebuild-state bytes are
    // not all zero.
    if (state[0] != 0 || state[1] != 0 || state[2] != 0) return true;
  }
  return false;
}

std::optional<std::string> WrittenMismatch(const DeviceRecord& after, const PlannedChange& change) {
  if (change.kind == PlannedChange::Kind::Rebuild) {
    const int source = change.port;
    if (source != 0 && source != 1) return std::nullopt;
    // A running rebuild, or the source's sector carrying the rebuild mark, counts as the request
    // having taken effect.
    if (after.RebuildActive) return std::nullopt;
    const RaidInfoSector& sec = after.Sectors[source];
    if (after.Ports[source].Present && !after.DiskReadFailed[source] && sec.Valid() && sec.IsRebuildSource())
      return std::nullopt;
    // A finished rebuild also passes once both halves agree and carry this request's stamp.
    if (WholeMirrorOfThisRebuild(after, change)) return std::nullopt;
    return "no rebuild is running and " + DiskName(source) + " carries no rebuild mark; " + Found(after, 0) + ", " +
           Found(after, 1);
  }
  const bool blank = WritesBlank(change);
  bool matches = true;
  for (int p = 0; p < 2; ++p) {
    if (!change.written[static_cast<std::size_t>(p)]) continue;
    const RaidInfoSector& sec = after.Sectors[p];
    const bool readable = after.Ports[p].Present && !after.DiskReadFailed[p];
    // Only ports in written are checked, and each must be readable. After a blank write its sector
    // must be invalid; otherwise it must be valid with the planned mode.
    const bool holds = readable && (blank ? !sec.Valid() : sec.Valid() && SameMode(sec.RaidMode(), change.newMode));
    matches = matches && holds;
  }
  if (matches) return std::nullopt;
  std::string found;
  for (int p = 0; p < 2; ++p) {
    if (!change.written[static_cast<std::size_t>(p)]) continue;
    found += (found.empty() ? "" : ", ") + Found(after, p);
  }
  const std::string wanted = blank ? std::string("no RAID information") : std::string(RaidModeName(change.newMode));
  // For example "disk 1 holds <mode>, disk 2 could not be read; no RAID information was written to
  // disk 1 and disk 2".
  return found + "; " + wanted + " was written to " + DiskList(change.written);
}

}  // namespace duomark
