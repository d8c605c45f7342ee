// Identity strings, sector counts and the time stamp.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "protocol/AtaIdentity.h"
#include "protocol/TimeStamp.h"
#include "tests/support/HexBytes.h"
#include "tests/support/LocalTime.h"

namespace duomark {
namespace {

// Builds the raw identity bytes for the readable text, then lets AtacbStringToText-style
// conversion write into length + 1 bytes pre-filled with 0x7F, so a terminator that lands past the
// last text byte, or never lands, leaves a 0x7F that fails the check.
std::string Text(const std::string& readable, int length) {
  const auto raw = testing::RawAtaString(readable, static_cast<std::size_t>(length));
  std::string dest(static_cast<std::size_t>(length) + 1, '\x7F');
  AtaStringToText(raw.data(), dest.data(), length);
  EXPECT_EQ(dest.back(), '\0') << "the text must end inside length + 1 bytes";
  // c_str() stops at the first NUL, so the caller gets only the converted text and never the fill
  // bytes behind it.
  return dest.c_str();
}

// The cases fix the trimming rule: leading blanks always go, and inner blanks go only when there
// was a leading one, so " ABC 123" becomes "ABC123" while "ABC 123" stays as it is.
TEST(AtaStringToText, SwapsPairsAndTrimsBlanks) {
  const struct {
    const char* readable;  // before the byte swap, blank padded to the length
    int length;
    const char* text;
  } cases[] = {
      {"      WD-WCAV1234567", 20, "WD-WCAV1234567"},  // leading blanks go
      {" ABC 123", 20, "ABC123"},                          // and then inner blanks too
      {"ABC 123", 20, "ABC 123"},                          // inner blank kept without a leading one
      {"", 20, ""},                                        // all blanks
      {"WDC WD5000AAKS-00V1A0", 40, "WDC WD5000AAKS-00V1A0"},
      {"ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGHIJKLMNOPQRST"},  // no padding at all
      {"A", 2, "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.readable, c.length), c.text) << '"' << c.readable << '"';
}

// Writes the three capacity fields least significant byte first at their identify offsets and
// leaves every other byte zero; for example, 0x00EF'FFFF as the current capacity becomes FF FF EF
// 00.
std::array<std::uint8_t, 512> IdentifyWith(std::uint32_t current, std::uint32_t lba28,
                                           std::uint64_t lba48) {
  std::array<std::uint8_t, 512> id{};
  for (int i = 0; i < 4; ++i) {
    id[identify::kCurrentCapacity + i] = static_cast<std::uint8_t>(current >> (8 * i));
    id[identify::kLba28Capacity + i] = static_cast<std::uint8_t>(lba28 >> (8 * i));
  }
  for (int i = 0; i < 8; ++i) id[identify::kLba48Capacity + i] = static_cast<std::uint8_t>(lba48 >> (8 * i));
  return id;
}

// The cases show the choice: words 60-61 at 0x0FFF'FFFF switch to the 48-bit count; below 16777216
// the current capacity is used; otherwise words 60-61 are taken as they stand. The maximum LBA is
// the count minus 1, and MiB is the count shifted right by 11. For example, 3907029168 >> 11 =
// 1907729.
TEST(UserSectorCount, ChoosesTheRightWords) {
  const struct {
    const char* name;
    std::uint32_t current, lba28;
    std::uint64_t lba48;
    std::uint64_t sectors, maxLba, mib;
  } cases[] = {
      {"2 TB disk uses words 100-103", 0x00FB'FC10, 0x0FFF'FFFF, 3907029168, 3907029168,
       3907029167, 1907729},
      {"below 16777216 uses words 57-58", 0x00EF'FFFF, 0x00F0'0000, 0, 0x00EF'FFFF, 0x00EF'FFFE,
       0x00EF'FFFF >> 11},
      {"exactly 16777216 keeps words 60-61", 7, 0x0100'0000, 9, 0x0100'0000, 0x00FF'FFFF, 8192},
      {"500 GB disk below the 28-bit limit", 16514064, 0x0FFF'FFFE, 976773168, 0x0FFF'FFFE,
       0x0FFF'FFFD, 0x0FFF'FFFE >> 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = IdentifyWith(c.current, c.lba28, c.lba48);
    EXPECT_EQ(UserSectorCount(id.data()), c.sectors);
    EXPECT_EQ(IdentifyMaxLba(id.data()), c.maxLba);
    EXPECT_EQ(IdentifyCapacityMiB(id.data()), c.mib);
  }
}

// Each test may install a fake local clock; TearDown puts back the empty function so later tests
// read the system clock again.
class TimeStamp : public ::testing::Test {
 protected:
  void TearDown() override { SetLocalClock({}); }
  static std::tm At(int year, int month, int day, int hour, int minute, int second) {
    return testing::ClockAt(year, month, day, hour, minute, second);
  }
};

TEST_F(TimeStamp, FormatsFourteenDigitsOfLocalTime) {
  const struct {
    std::tm time;
    const char* stamp;
  } cases[] = {
      {At(2010, 4, 20, 12, 0, 0), "20100420120000"},
      {At(2009, 1, 2, 3, 4, 5), "20090102030405"},
      {At(2038, 12, 31, 23, 59, 59), "20381231235959"},
  };
  for (const auto& c : cases) {
    // The lambda captures c by reference, which stays valid because FormatTimeStamp is called
    // within the same iteration.
    SetLocalClock([&] { return c.time; });
    char dest[16];
    // The 'x' fill shows how far the formatter wrote: 14 digits plus the terminator fill bytes
    // 0-14 and must leave byte 15 alone.
    std::memset(dest, 'x', sizeof(dest));
    FormatTimeStamp(dest);
    EXPECT_EQ(std::string(dest, 15), std::string(c.stamp) + '\0');
    EXPECT_EQ(dest[15], 'x');  // exactly 15 bytes written
  }
}

TEST_F(TimeStamp, SystemClockGivesDigitsOnly) {
  SetLocalClock({});
  char dest[15];
  FormatTimeStamp(dest);
  EXPECT_EQ(std::strlen(dest), 14u);
  EXPECT_EQ(std::string(dest).find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace duomark
