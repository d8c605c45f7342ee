/*
 * Renders a raw sector as lines for a text box: a heading, a 35-hyphen rule, then one line per 16
 * bytes led by a four-digit hexadecimal offset. An invalid sector gives a single notice line
 * instead. ViewerLines does this for each present port.
 */
#include "model/SectorDump.h"

#include <cstdio>

namespace duomark {

namespace {
constexpr int kBytesPerLine = 16;
}

std::vector<std::string> SectorDumpLines(int port, bool valid, const std::uint8_t* bytes512) {
  std::vector<std::string> lines;
  // The port appears as given, so port 0 reads "Disk 0", unlike the one-based numbers of the
  // refusal texts.
  lines.push_back("Disk " + std::to_string(port));
  lines.push_back(std::string(35, '-'));
  if (!valid) {
    lines.push_back(kNonConfigurationDiskText);
    return lines;
  }
  for (int offset = 0; offset < static_cast<int>(sector::kSize); offset += kBytesPerLine) {
    // Sized for "0000h :" (7 characters) plus 3 per byte plus the terminator, so no line is cut.
    char line[8 + 3 * kBytesPerLine + 1];
    int used = std::snprintf(line, sizeof line, "%04Xh :", offset);
    for (int i = 0; i < kBytesPerLine; ++i)
      used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %02X",
                            bytes512[offset + i]);
    lines.emplace_back(line);
  }
  return lines;
}

std::array<std::vector<std::string>, 2> ViewerLines(const DeviceRecord& record) {
  std::array<std::vector<std::string>, 2> boxes;
  for (int p = 0; p < 2; ++p)
    if (record.Ports[p].Present)
      boxes[p] = SectorDumpLines(p, record.Sectors[p].Valid() != 0, record.Sectors[p].bytes);
  return boxes;
}

}  // namespace duomark
