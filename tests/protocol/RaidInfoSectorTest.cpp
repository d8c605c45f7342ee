// Recognising and building configuration sectors, and the size of the array they describe.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/RaidInfoSector.h"
#include "tests/support/HexBytes.h"
#include "tests/support/SectorFields.h"

namespace duomark {
namespace {

using testing::Field;
using testing::Zeros;

// Only the first two bytes matter: "KV" makes the whole 512-byte sector be copied into held and
// marked valid, whatever the vendor tag holds. Any other start leaves held exactly as it was.
TEST(AcceptRaidInfoSector, OnlyTheSignatureDecides) {
  const struct {
    const char* name;
    const char* start;
    bool accepted;
  } cases[] = {
      {"full sector", "KV", true},
      {"signature without the vendor tag", "KV", true},
      {"swapped", "VK", false},
      {"lower case", "Kv", false},
      {"blank sector", "\0\0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 512> raw{};
    // Varied, nonzero filler lets the body comparison show that all 512 bytes were copied.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 3 + 1);
    std::memcpy(raw.data(), c.start, 2);
    // Only this case writes the vendor tag; the case after it is accepted without one.
    if (std::string(c.name) == "full sector") std::memcpy(raw.data() + sector::kVendorTag, "Kelvane ", 8);

    RaidInfoSector held;
    // The 0x66 fill makes a rejected sector visible as one that was left untouched.
    std::memset(held.bytes, 0x66, sizeof(held.bytes));
    AcceptRaidInfoSector(raw.data(), held);
    EXPECT_EQ(held.Valid(), c.accepted ? 1 : 0);
    const std::string expectedBody = c.accepted ? Field(raw, 0, 512) : std::string(512, '\x66');
    EXPECT_EQ(Field(held.bytes, 0, 512), expectedBody);
  }
}

// The 0xEE fill means every byte checked below must have been written by the builder. The serial
// and model are stored as the raw identity bytes, without being swapped into text.
TEST(BuildRaidInfoSector, FillsAFreshSectorWithTheDisksOwnIdentity) {
  const auto serial = testing::RawAtaString("SERIAL1", 20);
  const auto model = testing::RawAtaString("MODEL ONE", 40);
  RaidInfoSector s;
  std::memset(s.bytes, 0xEE, sizeof(s.bytes));
  BuildRaidInfoSector(s, kModeRaid1, 1, 1, serial.data(), model.data());

  EXPECT_EQ(Field(s.bytes, sector::kSignature, 2), "KV");
  EXPECT_EQ(s.RaidMode(), 2);
  EXPECT_EQ(s.bytes[sector::kMemberIndex], 1);
  EXPECT_EQ(s.RebuildMark(), 0);
  EXPECT_EQ(s.ArraySize(), 0u);
  EXPECT_EQ(Field(s.bytes, sector::kPartnerSerial, 20), Field(serial.data(), 0, 20));
  EXPECT_EQ(Field(s.bytes, sector::kPartnerModel, 40), Field(model.data(), 0, 40));
  // From byte 76 up to byte 480, only zeros may be left; any surviving 0xEE would fail here.
  EXPECT_EQ(Field(s.bytes, 76, 404), Zeros(404));
  EXPECT_EQ(Field(s.bytes, sector::kTimeStamp, 16), Zeros(16));
  EXPECT_EQ(s.Over2TB(), 1);
  EXPECT_EQ(Field(s.bytes, 497, 7), Zeros(7));
  EXPECT_EQ(Field(s.bytes, sector::kVendorTag, 8), "Kelvane ");
  EXPECT_EQ(s.Valid(), 1);
}

// Two members of these sizes, as the array-size rule sees them.
std::array<MemberExtent, kDisks> Members(std::uint64_t sectors0, std::uint64_t sectors1) {
  // The second field is a last LBA, so a disk of n sectors is given as n - 1.
  return {MemberExtent{true, sectors0 - 1}, MemberExtent{true, sectors1 - 1}};
}

// Worked numbers: RAID 1 is the smaller disk minus 16, so 976773168 gives 976773152. RAID 0 is
// twice that, 1953546304, and for these equal disks both span modes are 65536 less. Over 2 TB, 2 ×
// 3907029152 = 7814058304 is allowed only with over2TB set; otherwise the result is held to
// 0xFFFFFFFF.
TEST(ComputeArraySize, FollowsTheModeRule) {
  const struct {
    const char* name;
    std::uint64_t sectors0, sectors1;
    int mode, over2TB;
    std::uint64_t size;
  } cases[] = {
      {"RAID 1", 976773168, 976773168, kModeRaid1, 0, 976773152},
      {"RAID 0", 976773168, 976773168, kModeRaid0, 0, 1953546304},
      {"SPAN (4)", 976773168, 976773168, kModeSpanWritten, 0, 1953480768},
      {"SPAN (3)", 976773168, 976773168, kModeSpan, 0, 1953480768},
      {"RAID 1 takes the smaller disk", 976773168, 1953525168, kModeRaid1, 0, 976773152},
      {"RAID 1 takes the smaller disk on port 1", 1953525168, 976773168, kModeRaid1, 0, 976773152},
      {"RAID 0 over 2 TB allowed", 3907029168, 3907029168, kModeRaid0, 1, 7814058304},
      {"RAID 0 over 2 TB held to 32 bits", 3907029168, 3907029168, kModeRaid0, 0, 0xFFFFFFFF},
      {"other modes give the smallest last LBA", 976773168, 1953525168, kModeJbod, 0, 976773167},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeArraySize(c.mode, c.over2TB, Members(c.sectors0, c.sectors1)), c.size) << c.name;
  }
}

// Port 1's smaller disk is marked absent, so the larger one rules: 1953525168 - 16 = 1953525152.
TEST(ComputeArraySize, SmallestIsTakenOverPresentPortsOnly) {
  auto members = Members(1953525168, 976773168);
  members[1].present = false;
  EXPECT_EQ(ComputeArraySize(kModeRaid1, 0, members), 1953525152u);
}

// Everything except bytes 0-2, byte 496 and the tag at bytes 504-511 must be zero.
TEST(MinimalJbodSector, CarriesOnlySignatureModeOptionAndTag) {
  const auto s = MinimalJbodSector();
  std::array<std::uint8_t, 512> expected{};
  expected[0] = 'K';
  expected[1] = 'V';
  expected[2] = 5;
  expected[496] = 1;
  const char tag[] = "Kelvane ";
  std::copy(tag, tag + 8, expected.begin() + 504);
  EXPECT_EQ(s, expected);
}

}  // namespace
}  // namespace duomark
