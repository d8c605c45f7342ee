// The raw configuration sector as the viewer's hexadecimal dump.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "model/SectorDump.h"

namespace duomark {
namespace {

// Separator line: the header's second line is exactly 35 hyphens, for valid and invalid sectors
// alike.
const std::string kHyphens(35, '-');

TEST(SectorDumpLines, ValidSectorGivesHeaderAnd32LinesOf16Bytes) {
  std::array<std::uint8_t, 512> bytes{};
  // Byte i holds i*7 mod 256, so byte 4 is 28 (1C) and byte 16 is 112 (70), as the expected lines
  // show.
  for (int i = 0; i < 512; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  bytes[0] = 'K', bytes[1] = 'V', bytes[2] = 2, bytes[3] = 1;
  const auto lines = SectorDumpLines(1, true, bytes.data());
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines[0], "Disk 1");
  EXPECT_EQ(lines[1], kHyphens);
  EXPECT_EQ(lines[2], "0000h : 4B 56 02 01 1C 23 2A 31 38 3F 46 4D 54 5B 62 69");
  EXPECT_EQ(lines[3].substr(0, 10), "0010h : 70");
  EXPECT_EQ(lines[33].substr(0, 8), "01F0h : ");
  // Each data line is "0000h : " (8 characters) plus 16 bytes as two hex digits joined by single
  // spaces (47 characters), which gives 55.
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 55u) << i;
}

TEST(SectorDumpLines, InvalidSectorGivesOnlyTheNotice) {
  const std::array<std::uint8_t, 512> bytes{};
  EXPECT_EQ(SectorDumpLines(0, false, bytes.data()),
            (std::vector<std::string>{"Disk 0", kHyphens, "Non-Configuration Disk"}));
}

}  // namespace
}  // namespace duomark
