/*
 * Builds the `list` and `status` output for one enclosure, as JSON or as text. IdentityJson
 * supplies the keys both commands share. ListJson adds the health word, and StatusJson adds
 * capacity, the state flags, a rebuild object and a per-disk array from DiskJson. Json is
 * ordered_json, so keys appear in the order they are assigned. The text output mixes the
 * enclosure's facts with the ready-made display strings in state.display, labelled with the words
 * from Texts.
 */
#include "cli/Report.h"

#include <array>
#include <sstream>

#include "cli/DeviceText.h"
#include "cli/TimeText.h"
#include "model/RebuildRules.h"

namespace duomark::cli {

namespace {

template <typename T>
Json Optional(const std::optional<T>& value) {
  // An empty optional becomes JSON null, so the key is still written.
  return value ? Json(*value) : Json();
}

const char* TransportName(const EnclosureState& state) { return state.is1394 ? "1394" : "USB"; }

// How the ages and the latest data were told: by which half ran on its own, or by the
// stamps alone (local times without a zone).
const char* ToldBy(const EnclosureState& state) { return state.agesByStamp ? "time stamp" : "survivor"; }

// Unknown falls through to nullptr, which DiskJson writes as null.
const char* AgeWord(MemberAge age) {
  switch (age) {
    case MemberAge::Stayed: return "stayed";
    case MemberAge::Returned: return "returned";
    case MemberAge::Unknown: break;
  }
  return nullptr;
}

// `p` is the zero-based port index, 0 or 1; the JSON names the disk `p + 1`. Every key is written
// for an absent disk too, as null, so each disk object has the same keys.
Json DiskJson(const EnclosureState& state, int p) {
  const DiskFacts& facts = state.disks[static_cast<std::size_t>(p)];
  Json disk;
  disk["disk"] = p + 1;
  const bool present = facts.present;
  disk["present"] = present;
  // Present, but its IDENTIFY or configuration sector could not be read: unknown.
  disk["read_error"] = present && facts.readError;
  // The configuration-sector keys depend on `valid`, which already requires the disk to be
  // present.
  const bool valid = present && facts.sectorValid;
  disk["model"] = present ? Json(facts.model) : Json();
  disk["serial"] = present ? Json(facts.serial) : Json();
  disk["size_gb"] = present ? Json(facts.capacityGB) : Json();
  disk["size_bytes"] = present ? Optional(facts.bytes) : Json();
  disk["max_lba"] = present ? Json(facts.maxLba) : Json();
  // What the enclosure exports of this disk on its own, where the status shows a bar per disk.
  disk["exported_gb"] = present ? Optional(facts.exportedGB) : Json();
  disk["sector_valid"] = valid;
  disk["sector_mode"] = valid ? Json(RaidModeName(facts.sectorMode)) : Json();
  disk["sector_mode_code"] = valid ? Json(facts.sectorMode) : Json();
  disk["array_size"] = valid ? Json(facts.arraySectors) : Json();
  disk["over_2tb"] = valid ? Json(facts.over2TB) : Json();
  disk["time_stamp"] = facts.stamp.empty() ? Json() : Json(facts.stamp);
  const std::string iso = IsoStamp(facts.stamp);
  // An empty ISO conversion is written as null rather than an empty string.
  disk["time_stamp_iso"] = iso.empty() ? Json() : Json(iso);
  const char* age = AgeWord(facts.age);
  disk["age"] = age != nullptr ? Json(age) : Json();
  // Which disk holds the latest data; null for a disk without a stamp.
  disk["latest_data"] = facts.stamp.empty() ? Json() : Json(facts.latestData);
  return disk;
}

std::string DiskLine(const EnclosureState& state, const Texts& texts, int p) {
  std::ostringstream line;
  line << "  " << texts.szDisk << " " << (p + 1) << ": ";
  const DiskFacts& facts = state.disks[static_cast<std::size_t>(p)];
  // An absent disk gets only its number and "(not present)", and no stamp or latest-data note.
  if (!facts.present) {
    line << "(not present)";
    return line.str();
  }
  const DiskStatus& disk = state.display.disks[static_cast<std::size_t>(p)];
  line << TerminalText(disk.model) << ", " << texts.szSN << " " << TerminalText(disk.serial) << ", " << texts.szMode
       << " " << disk.modeText << ", " << texts.szPhySize << " " << disk.sizeText;
  if (disk.readError) line << " [could not be read]";
  if (disk.ageText) line << " [" << *disk.ageText << "]";
  if (disk.inserted) line << " [inserted]";
  // "New" and "Old" name places in the pair; the stamps tell which data is newer.
  const std::string written = StampDateTime(facts.stamp);
  if (!written.empty()) line << ", written " << written;
  // `1 - p` is the other disk; the latest-data mark appears only when this disk holds it and the
  // other does not.
  const DiskFacts& other = state.disks[static_cast<std::size_t>(1 - p)];
  if (facts.latestData && !other.latestData)
    line << (state.agesByStamp ? " [latest data, by time stamp]" : " [latest data]");
  return line.str();
}

// The keys that `list` and `status` share, in their order.
Json IdentityJson(const EnclosureState& state) {
  Json json;
  json["enclosure"] = state.number;
  json["label"] = state.label;
  json["serial"] = state.serial;
  json["device"] = state.path;
  json["transport"] = TransportName(state);
  json["mode"] = RaidModeName(state.mode);
  json["mode_code"] = state.mode;
  return json;
}

}  // namespace

Json ListJson(const EnclosureState& state) {
  Json entry = IdentityJson(state);
  entry["state"] = HealthWord(state.health);
  return entry;
}

std::string ListLine(const EnclosureState& state) {
  // Fields are tab-separated; only the label is passed through TerminalText.
  return std::to_string(state.number) + "\t" + TerminalText(state.label) + "\t" + RaidModeName(state.mode) + "\t" +
         HealthWord(state.health);
}

Json StatusJson(const EnclosureState& state, const std::optional<ProgressShown>& progress) {
  Json json = IdentityJson(state);
  json["state"] = HealthWord(state.health);
  // The one volume the status shows in one bar, in GB as shown; null where it shows a bar per disk.
  json["capacity_gb"] = Optional(state.capacityGB);
  json["capacity_bytes"] = Optional(state.capacityBytes);
  json["degraded"] = state.degraded;
  json["broken"] = state.broken;
  json["rebuilding"] = state.rebuild.running;
  // The source port is zero-based, so port 0 is reported as disk 1.
  json["rebuild_source_disk"] = state.rebuild.running ? Json(state.rebuild.sourcePort + 1) : Json();
  Json rebuild;
  // Otherwise `rebuild` is assigned no keys and is written as null.
  if (state.rebuild.running && progress && !progress->failed) {
    rebuild["percent"] = Optional(progress->percent);
    rebuild["current_lba"] = progress->currentLba;
    rebuild["max_lba"] = progress->maxLba;
  }
  json["rebuild"] = rebuild;
  // `ages_by` is null unless at least one disk has a known age.
  const bool anyAge = state.disks[0].age != MemberAge::Unknown || state.disks[1].age != MemberAge::Unknown;
  json["ages_by"] = anyAge ? Json(ToldBy(state)) : Json();
  Json disks = Json::array();
  for (int p = 0; p < kDisks; ++p) disks.push_back(DiskJson(state, p));
  json["disks"] = std::move(disks);
  return json;
}

void PrintStatusText(std::ostream& out, const Texts& texts, const EnclosureState& state,
                     const std::optional<ProgressShown>& progress) {
  out << "Enclosure " << state.number << " (" << TransportName(state) << "): " << TerminalText(state.label) << "\n";

  const ArrayStatus& array = state.display.array;
  out << "  " << texts.szRAIDStatus << ": ";
  // With one array mode, two shown capacities are labelled by disk; otherwise each shown capacity
  // follows unlabelled. Without one, each disk that shows a mode gets its own entry, separated by
  // "; ".
  if (array.mode.shown) {
    out << array.mode.text;
    if (array.capacity[0].shown && array.capacity[1].shown) {
      out << ", " << texts.szDisk << " 1 " << array.capacity[0].text << ", " << texts.szDisk << " 2 "
          << array.capacity[1].text;
    } else {
      for (const Shown& bar : array.capacity)
        if (bar.shown) out << ", " << bar.text;
    }
  } else {
    const char* separator = "";
    for (std::size_t p = 0; p < 2; ++p) {
      if (!array.diskModes[p].shown) continue;
      out << separator << texts.szDisk << " " << (p + 1) << " " << array.diskModes[p].text;
      if (array.capacity[p].shown) out << ", " << array.capacity[p].text;
      separator = "; ";
    }
  }
  out << "\n";

  for (int p = 0; p < kDisks; ++p) out << DiskLine(state, texts, p) << "\n";

  if (state.display.rebuilding) {
    // Port 0 means disk 1 and any other port disk 2; `3 - source` names the disk being written.
    const int source = state.rebuild.sourcePort == 0 ? 1 : 2;
    out << "  " << texts.szRebuilding << ": " << texts.szDisk << " " << source << " -> " << texts.szDisk << " "
        << (3 - source) << "\n";
    if (progress) {
      out << "  " << texts.szPercentage << ": ";
      if (progress->failed) {
        out << "Error\n";
      } else {
        out << progress->percentText << " %  (LBA 0x" << progress->currentLbaText << " of 0x" << progress->maxLbaText
            << ")\n";
      }
    }
  }
  // The degrade warning follows whether or not a rebuild is shown.
  if (state.display.degradeWarning) out << "  " << texts.WarningMsg << ": " << texts.DegradeMsg << "\n";
}

}  // namespace duomark::cli
