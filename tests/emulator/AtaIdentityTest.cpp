/*
 * Checks the IDENTIFY block built for an emulated disk in three ways. An installed hdparm must
 * decode it to the right model, serial, sector count, 48-bit feature and a correct checksum.
 * UserSectors must give the capacity a host reads from its words. The ATA string helpers must swap
 * and pad text.
 */
#include "emulator/AtaIdentity.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "EmulatorTestSupport.h"

namespace duomark::emu {
namespace {

// hdparm reads IDENTIFY data as 256 hexadecimal words from standard input.
std::string DecodeWithHdparm(const IdentifyBlock& block, const std::string& folder) {
  const std::string input = folder + "/identify.txt";
  {
    // The stream is scoped so the file is closed and flushed before hdparm reads it.
    std::ofstream out(input);
    char word[8];
    for (int w = 0; w < 256; ++w) {
      // Each word is two bytes, low byte first, printed as four hex digits with eight words per
      // line; the five characters and terminator fit in the eight-byte buffer.
      std::snprintf(word, sizeof word, "%04x%c", block[2 * w] | (block[2 * w + 1] << 8), w % 8 == 7 ? '\n' : ' ');
      out << word;
    }
  }
  std::string output;
  // Output counts only when a tool exits 0 and printed a Model Number line; otherwise it is
  // cleared and the next path is tried, so an empty result means no hdparm decoded the block.
  for (const char* tool : {"/usr/sbin/hdparm", "/sbin/hdparm", "hdparm"}) {
    std::string command = std::string(tool) + " --Istdin < " + input + " 2>&1";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      if (::pclose(pipe) == 0 && output.find("Model Number") != std::string::npos) return output;
      output.clear();
    }
  }
  return output;
}

struct HdparmCase {
  EmulatedDisk disk;
  const char* lbaLine;    // the sector count hdparm must print
  bool has48BitFeature;
};

TEST(AtaIdentity, HdparmDecodesTheBlockAsWeMeantIt) {
  test::TempFolder folder;
  const HdparmCase cases[] = {
      {{true, 976773168, "CORVANE CV500A", "CV5A00000101", true, ""},
       "LBA48  user addressable sectors:   976773168", true},
      {{true, 5860533168, "CORVANE CV3000C", "CV3C00000301", true, ""},
       "LBA48  user addressable sectors:  5860533168", true},
      {{true, 200000000, "OLD DISK 100", "OD1", false, ""}, "LBA    user addressable sectors:   200000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk.model);
    const std::string decoded = DecodeWithHdparm(BuildIdentify(c.disk), folder.Path());
    ASSERT_FALSE(decoded.empty()) << "hdparm --Istdin did not run";
    EXPECT_NE(decoded.find("Model Number:       " + c.disk.model), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Serial Number:      " + c.disk.serial), std::string::npos) << decoded;
    // The line is matched with hdparm's column padding, so the ten-digit 5860533168 has one blank
    // fewer than the nine-digit 976773168.
    EXPECT_NE(decoded.find(c.lbaLine), std::string::npos) << decoded;
    // The feature line must appear exactly when the case expects it, so the 28-bit disk checks
    // that it is absent.
    EXPECT_EQ(decoded.find("48-bit Address feature set") != std::string::npos, c.has48BitFeature) << decoded;
    EXPECT_NE(decoded.find("Checksum: correct"), std::string::npos) << decoded;
  }
}

TEST(AtaIdentity, HostReadsBackTheDiskSize) {
  struct Case {
    std::uint64_t sectors;
    bool lba48;
    std::uint64_t seen;
  };
  const Case cases[] = {
      {976773168, true, 976773168},    // words 60-61 read 0x0FFFFFFF, so 100-103 count
      {5860533168, true, 5860533168},  // beyond 32 bits
      {200000000, true, 200000000},    // fits words 60-61
      {1000000, false, 1000000},       // under 8 GiB: words 57-58
      {0x01000000, false, 0x01000000}, // exactly 8 GiB keeps words 60-61
      {16600000, false, 16514064},     // under 8 GiB but above the CHS limit of words 57-58
  };
  for (const auto& c : cases) {
    EmulatedDisk disk;
    disk.sectors = c.sectors;
    disk.lba48 = c.lba48;
    disk.model = "M";
    disk.serial = "S";
    // 16514064 is 16383 × 16 × 63, so the last case shows the count capped at that limit.
    EXPECT_EQ(UserSectors(disk), c.seen) << c.sectors;
  }
}

TEST(AtaIdentity, AtaStringsSwapEachPairAndPadWithBlanks) {
  std::uint8_t raw[8];
  PutAtaString(raw, "ABC", sizeof raw);
  // "ABC" is padded to "ABC     " and each byte pair swapped, giving "BA", " C" and two blank
  // pairs; reading back swaps again and drops the trailing blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), sizeof raw), std::string("BA C    ", 8));
  EXPECT_EQ(GetAtaString(raw, sizeof raw), "ABC");
}

}  // namespace
}  // namespace duomark::emu
