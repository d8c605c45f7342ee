/*
 * Turns the members' configuration sectors into the viewer's text: for each present port, a
 * heading and a rule, then one hex line per 16 bytes led by its offset, or a fixed notice when the
 * sector is not valid. It can first read each present member's sector again into the record.
 */
#include "raid/SectorDump.h"

#include <cstdio>
#include <cstring>

#include "bridge/Commands.h"

namespace duomark {

namespace {
constexpr int kBytesPerLine = 16;
}

std::vector<std::string> SectorDumpLines(int port, bool valid, const std::uint8_t* bytes512) {
  std::vector<std::string> lines;
  lines.push_back("Disk " + std::to_string(port));
  lines.push_back(std::string(35, '-'));
  if (!valid) {
    lines.push_back(kNonConfigurationDiskText);
    return lines;
  }
  for (int offset = 0; offset < static_cast<int>(sector::kSize); offset += kBytesPerLine) {
    // The offset prefix "0000h :" takes 7 characters and each byte " XX" takes 3, plus the
    // terminator, so one line fits with a character to spare.
    char line[8 + 3 * kBytesPerLine + 1];
    int used = std::snprintf(line, sizeof line, "%04Xh :", offset);
    for (int i = 0; i < kBytesPerLine; ++i)
      used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %02X",
                            bytes512[offset + i]);
    lines.emplace_back(line);
  }
  return lines;
}

void RereadRaidInfoSectors(DeviceRecord& record) {
  for (int p = 0; p < 2; ++p) {
    if (!record.Ports[p].Present) continue;
    std::uint8_t raw[sector::kSize] = {};
    // Whatever a failed read left behind is not a sector: only Valid drops to 0.
    if (!ReadRaidInfoSector(record.DevicePath, raw, sector::kSize, record.DiskMaxLba[p], p,
                            record.Is1394, record.Ports[p].Lba48))
      std::memset(raw, 0, sizeof raw);
    AcceptRaidInfoSector(raw, record.Sectors[p]);
  }
}

std::array<std::vector<std::string>, 2> ViewerLines(const DeviceRecord& record) {
  std::array<std::vector<std::string>, 2> boxes;
  for (int p = 0; p < 2; ++p)
    if (record.Ports[p].Present)
      boxes[p] = SectorDumpLines(p, record.Sectors[p].Valid() != 0, record.Sectors[p].bytes);
  return boxes;
}

}  // namespace duomark
