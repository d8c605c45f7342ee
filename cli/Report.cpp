#include "cli/Report.h"

#include <cstring>
#include <sstream>

#include "cli/DeviceText.h"
#include "devices/RaidStatus.h"

namespace duomark::cli {

namespace {

std::string SerialOf(const DeviceRecord& record) {
  return std::string(record.SerialText, strnlen(record.SerialText, kSerialTextSize));
}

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

Json DiskJson(const DeviceRecord& record, const DiskPanelView& panel, int p) {
  Json disk;
  disk["disk"] = p + 1;
  const bool present = record.Ports[p].Present != 0;
  disk["present"] = present;
  // Present, but its IDENTIFY or configuration sector could not be read: unknown.
  disk["read_error"] = present && record.DiskReadFailed[p] != 0;
  const RaidInfoSector& sec = record.Sectors[p];
  const bool valid = present && sec.Valid() != 0;
  disk["model"] = present ? Json(panel.name) : Json();
  disk["serial"] = present ? Json(panel.serial) : Json();
  disk["size_gb"] = present ? Json(record.DiskCapacityGB[p]) : Json();
  disk["max_lba"] = present ? Json(record.DiskMaxLba[p]) : Json();
  disk["sector_valid"] = valid;
  disk["sector_mode"] = valid ? Json(RaidModeName(sec.RaidMode())) : Json();
  disk["sector_mode_code"] = valid ? Json(sec.RaidMode()) : Json();
  disk["array_size"] = valid ? Json(sec.ArraySize()) : Json();
  disk["over_2tb"] = valid ? Json(sec.Over2TB() != 0) : Json();
  const std::string stamp = valid ? StampText(sec) : std::string();
  disk["time_stamp"] = stamp.empty() ? Json() : Json(stamp);
  return disk;
}

std::string DiskLine(const StatusView& view, const Texts& texts, const DeviceRecord& record, int p) {
  std::ostringstream line;
  line << "  " << texts.szDisk << " " << (p + 1) << ": ";
  if (!record.Ports[p].Present) {
    line << "(not present)";
    return line.str();
  }
  const DiskPanelView& disk = view.disks[p];
  line << TerminalText(disk.name) << ", " << texts.szSN << " " << TerminalText(disk.serial) << ", " << texts.szMode << " "
       << disk.mode << ", " << texts.szPhySize << " " << disk.size;
  if (record.DiskReadFailed[p]) line << " [could not be read]";
  if (disk.timeVisible) line << " [" << disk.timeText << "]";
  if (disk.labelRed) line << " [inserted]";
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

// The keys that `list` and `status` share, in their order.
Json IdentityJson(Session& session, int index) {
  const DeviceRecord& record = session.Record(index);
  Json json;
  json["enclosure"] = index + 1;
  json["label"] = session.Label(index);
  json["serial"] = SerialOf(record);
  json["transport"] = TransportName(record);
  json["mode"] = RaidModeName(record.Mode);
  json["mode_code"] = record.Mode;
  return json;
}

}  // namespace

Json ListJson(Session& session, int index) {
  Json entry = IdentityJson(session, index);
  entry["state"] = StateWord(session.Record(index));
  return entry;
}

std::string ListLine(Session& session, int index) {
  const DeviceRecord& record = session.Record(index);
  return std::to_string(index + 1) + "\t" + TerminalText(session.Label(index)) + "\t" + RaidModeName(record.Mode) +
         "\t" + StateWord(record);
}

Json StatusJson(Session& session, int index, const StatusView& view) {
  const DeviceRecord& record = session.Record(index);
  Json status = IdentityJson(session, index);
  status["capacity_gb"] = record.ArrayCapacityGB;
  status["degraded"] = record.Degraded != 0;
  status["broken"] = record.Broken != 0;
  status["rebuilding"] = record.RebuildActive != 0;
  status["rebuild_source_disk"] = record.RebuildActive ? Json(record.RebuildSourcePort + 1) : Json();
  Json disks = Json::array();
  for (int p = 0; p < 2; ++p) disks.push_back(DiskJson(record, view.disks[p], p));
  status["disks"] = std::move(disks);
  return status;
}

void PrintStatusText(std::ostream& out, Session& session, int index, const StatusView& view,
                     const std::optional<ProgressShown>& progress) {
  const DeviceRecord& record = session.Record(index);
  const Texts& texts = session.TextTable();
  out << texts.szDevice << " " << (index + 1) << " (" << TransportName(record) << "): "
      << TerminalText(session.Label(index)) << "\n";

  out << "  " << texts.szRAIDStatus << ": ";
  if (view.middle.visible) {
    out << view.middle.text;
    if (view.bars[0].visible && view.bars[1].visible) {
      out << ", " << texts.szDisk << " 1 " << view.bars[0].text << ", " << texts.szDisk << " 2 "
          << view.bars[1].text;
    } else {
      for (const auto& bar : view.bars)
        if (bar.visible) out << ", " << bar.text;
    }
  } else {
    const char* separator = "";
    for (int p = 0; p < 2; ++p) {
      if (!view.perDisk[p].visible) continue;
      out << separator << texts.szDisk << " " << (p + 1) << " " << view.perDisk[p].text;
      if (view.bars[p].visible) out << ", " << view.bars[p].text;
      separator = "; ";
    }
  }
  out << "\n";

  for (int p = 0; p < 2; ++p) out << DiskLine(view, texts, record, p) << "\n";

  if (view.polling == PollingChange::Start) {
    const int source = record.RebuildSourcePort == 0 ? 1 : 2;
    out << "  " << texts.szRebuilding << ": " << texts.szDisk << " " << source << " -> " << texts.szDisk << " "
        << (3 - source) << "\n";
    if (progress) {
      out << "  " << texts.szPercentage << ": ";
      if (progress->failed) {
        out << "Error\n";
      } else {
        out << progress->percentText << " %  (LBA 0x" << progress->currentLbaText << " of 0x"
            << progress->maxLbaText << ")\n";
      }
    }
  }
  if (view.degradeWarning) out << "  " << texts.WarningMsg << ": " << texts.DegradeMsg << "\n";
}

}  // namespace duomark::cli
