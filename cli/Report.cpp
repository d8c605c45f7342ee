#include "cli/Report.h"

#include <array>
#include <cstring>
#include <sstream>

#include "cli/DeviceText.h"
#include "cli/Monitoring.h"
#include "cli/TimeText.h"
#include "model/RebuildRules.h"

namespace duomark::cli {

namespace {

// The printable part of the 16-byte stamp: 14 digits, or nothing for a blank stamp.
std::string StampText(const RaidInfoSector& sec) {
  std::string text;
  for (std::size_t i = 0; i < sector::kTimeStampSize; ++i) {
    const char c = static_cast<char>(sec.TimeStamp()[i]);
    if (c == '\0') break;
    text += (c >= ' ' && c <= '~') ? c : '?';
  }
  return text;
}

Json OptionalBytes(const std::optional<std::uint64_t>& bytes) { return bytes ? Json(*bytes) : Json(); }

Json DiskJson(const DeviceRecord& record, const DiskStatus& panel, int p, const std::array<bool, 2>& latest) {
  Json disk;
  disk["disk"] = p + 1;
  const bool present = record.Ports[p].Present;
  disk["present"] = present;
  // Present, but its IDENTIFY or configuration sector could not be read: unknown.
  disk["read_error"] = present && record.DiskReadFailed[p] != 0;
  const RaidInfoSector& sec = record.Sectors[p];
  const bool valid = present && sec.Valid() != 0;
  disk["model"] = present ? Json(panel.model) : Json();
  disk["serial"] = present ? Json(panel.serial) : Json();
  disk["size_gb"] = present ? Json(record.DiskCapacityGB[p]) : Json();
  disk["size_bytes"] = present ? OptionalBytes(DiskBytes(record, p)) : Json();
  disk["max_lba"] = present ? Json(record.DiskMaxLba[p]) : Json();
  disk["sector_valid"] = valid;
  disk["sector_mode"] = valid ? Json(RaidModeName(sec.RaidMode())) : Json();
  disk["sector_mode_code"] = valid ? Json(sec.RaidMode()) : Json();
  disk["array_size"] = valid ? Json(sec.ArraySize()) : Json();
  disk["over_2tb"] = valid ? Json(sec.Over2TB() != 0) : Json();
  const std::string stamp = valid ? StampText(sec) : std::string();
  disk["time_stamp"] = stamp.empty() ? Json() : Json(stamp);
  const std::string iso = IsoStamp(stamp);
  disk["time_stamp_iso"] = iso.empty() ? Json() : Json(iso);
  // Which disk was written last, by the stamps; null for a disk without one.
  disk["latest_data"] = MemberStamp(record, p).empty() ? Json() : Json(latest[static_cast<std::size_t>(p)]);
  return disk;
}

std::string DiskLine(const StatusSnapshot& status, const Texts& texts, const DeviceRecord& record, int p) {
  std::ostringstream line;
  line << "  " << texts.szDisk << " " << (p + 1) << ": ";
  if (!record.Ports[p].Present) {
    line << "(not present)";
    return line.str();
  }
  const DiskStatus& disk = status.disks[static_cast<std::size_t>(p)];
  line << TerminalText(disk.model) << ", " << texts.szSN << " " << TerminalText(disk.serial) << ", " << texts.szMode << " " << disk.modeText
       << ", " << texts.szPhySize << " " << disk.sizeText;
  if (disk.readError) line << " [could not be read]";
  if (disk.ageText) line << " [" << *disk.ageText << "]";
  if (disk.inserted) line << " [inserted]";
  // "New" and "Old" name places in the pair; the stamps tell which data is newer.
  const std::string written = StampDateTime(MemberStamp(record, p));
  if (!written.empty()) line << ", written " << written;
  const std::array<bool, 2> latest = LatestDataMembers(record);
  if (latest[static_cast<std::size_t>(p)] && !(latest[0] && latest[1])) line << " [latest data]";
  return line.str();
}

}  // namespace

std::string StateWord(const DeviceRecord& record) {
  if (record.DiskCount == 0) return "no disks";
  if (record.RebuildActive) return "rebuilding";
  if (record.Broken) return "broken";
  if (record.Degraded) return "degraded";
  return "ok";
}

namespace {

const char* TransportName(const DeviceRecord& record) { return record.Is1394 ? "1394" : "USB"; }

// The keys that `list` and `status` share, in their order.
Json IdentityJson(const Enclosure& enclosure, const DeviceRecord& record) {
  Json json;
  json["enclosure"] = enclosure.number;
  json["label"] = enclosure.label;
  json["serial"] = SerialOf(record);
  json["transport"] = TransportName(record);
  json["mode"] = RaidModeName(record.Mode);
  json["mode_code"] = record.Mode;
  return json;
}

}  // namespace

Json ListJson(const Enclosure& enclosure, const DeviceRecord& record) {
  Json entry = IdentityJson(enclosure, record);
  entry["state"] = StateWord(record);
  return entry;
}

std::string ListLine(const Enclosure& enclosure, const DeviceRecord& record) {
  return std::to_string(enclosure.number) + "\t" + TerminalText(enclosure.label) + "\t" + RaidModeName(record.Mode) + "\t" +
         StateWord(record);
}

Json StatusJson(const Enclosure& enclosure, const DeviceRecord& record, const StatusSnapshot& status,
                const std::optional<ProgressShown>& progress) {
  Json json = IdentityJson(enclosure, record);
  json["capacity_gb"] = record.ArrayCapacityGB;
  json["capacity_bytes"] = OptionalBytes(ArrayBytes(record));
  json["degraded"] = record.Degraded;
  json["broken"] = record.Broken;
  json["rebuilding"] = record.RebuildActive;
  json["rebuild_source_disk"] = record.RebuildActive ? Json(record.RebuildSourcePort + 1) : Json();
  Json rebuild;
  if (record.RebuildActive && progress && !progress->failed) {
    rebuild["percent"] = progress->percent ? Json(*progress->percent) : Json();
    rebuild["current_lba"] = progress->currentLba;
    rebuild["max_lba"] = progress->maxLba;
  }
  json["rebuild"] = rebuild;
  Json disks = Json::array();
  const std::array<bool, 2> latest = LatestDataMembers(record);
  for (int p = 0; p < 2; ++p) disks.push_back(DiskJson(record, status.disks[static_cast<std::size_t>(p)], p, latest));
  json["disks"] = std::move(disks);
  return json;
}

void PrintStatusText(std::ostream& out, const Texts& texts, const Enclosure& enclosure, const DeviceRecord& record,
                     const StatusSnapshot& status, const std::optional<ProgressShown>& progress) {
  out << "Enclosure " << enclosure.number << " (" << TransportName(record) << "): " << TerminalText(enclosure.label)
      << "\n";

  const ArrayStatus& array = status.array;
  out << "  " << texts.szRAIDStatus << ": ";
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

  for (int p = 0; p < 2; ++p) out << DiskLine(status, texts, record, p) << "\n";

  if (status.rebuilding) {
    const int source = record.RebuildSourcePort == 0 ? 1 : 2;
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
  if (status.degradeWarning) out << "  " << texts.WarningMsg << ": " << texts.DegradeMsg << "\n";
}

}  // namespace duomark::cli
