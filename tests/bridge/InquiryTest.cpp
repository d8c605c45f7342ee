// The bridge's inquiry as the program reads it: the chip family and the product
// identification, and what a failed inquiry gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/Commands.h"
#include "tests/support/RecordingBridge.h"

namespace duomark {
namespace {

using fake::CommandKind;
using fake::Reply;

// Codes must match exactly: the upper-case K652, the unknown k653 and four blanks all give 0, the
// same value a failed inquiry gives.
TEST(QueryChipFamily, MapsTheChipCodeExactly) {
  const struct {
    const char* code;
    int family;
  } cases[] = {{"k635", 1}, {"k636", 2}, {"k639", 3}, {"k652", 5}, {"k656", 7},
               {"k751", 8}, {"K652", 0}, {"k653", 0}, {"    ", 0}};
  for (const auto& c : cases) {
    // Each case gets a fresh fake, so Calls() holds only that case's traffic: one inquiry to USB#1
    // asking for 40 bytes.
    fake::RecordingBridge bridge;
    bridge.AddEnclosure("USB#1").SetInquiry("VENDOR", "PRODUCT", c.code);
    EXPECT_EQ(QueryChipFamily("USB#1"), c.family) << c.code;
    ASSERT_EQ(bridge.Calls().size(), 1u);
    EXPECT_EQ(bridge.Calls()[0].entry, fake::Entry::Inquiry);
    EXPECT_EQ(bridge.Calls()[0].device, "USB#1");
    EXPECT_EQ(bridge.Calls()[0].length, 40u);
  }
}

TEST(QueryChipFamily, FailedInquiryIsZeroWhateverItDelivered) {
  fake::RecordingBridge bridge;
  bridge.AddEnclosure("USB#1").SetInquiry("VENDOR", "PRODUCT", "k652");
  // The first call fails outright. The handler then answers every inquiry with result 0 but with
  // the full inquiry bytes, showing that the delivered data alone does not count as an answer.
  bridge.FailCall(1);
  bridge.OnCommand(CommandKind::Inquiry, [&](const fake::Call&) {
    const auto& inquiry = bridge.Enclosure("USB#1")->inquiry;
    return Reply{0, {inquiry.begin(), inquiry.end()}, 0};
  });
  // Preset to true so each check proves the call wrote false.
  bool answered = true;
  EXPECT_EQ(QueryChipFamily("USB#1", &answered), 0);  // FailCall
  EXPECT_FALSE(answered);
  answered = true;
  EXPECT_EQ(QueryChipFamily("USB#1", &answered), 0);  // result 0 with the data delivered
  EXPECT_FALSE(answered);
  // A chip of no family we know did answer.
  bridge.ClearScript();
  // With the script cleared, the inquiry succeeds with an unknown code: the family is 0 but
  // answered stays true, which is how an unknown chip is told apart from a failure.
  bridge.Enclosure("USB#1")->SetInquiry("VENDOR", "PRODUCT", "k653");
  EXPECT_EQ(QueryChipFamily("USB#1", &answered), 0);
  EXPECT_TRUE(answered);
}

TEST(QueryProductIds, CopiesVendorAndProductAsOneText) {
  fake::RecordingBridge bridge;
  bridge.AddEnclosure("USB#1").SetInquiry("Tarnwick", "Duomark Dock", "k656");
  char out[32];
  std::memset(out, 0, sizeof(out));
  EXPECT_EQ(QueryProductIds("USB#1", out), 1);
  // The 8-character vendor comes first, then the product padded with spaces to 16, giving 24
  // characters with no separator.
  EXPECT_STREQ(out, "TarnwickDuomark Dock    ");
}

TEST(QueryProductIds, LeavesTheOutputAloneOnFailure) {
  fake::RecordingBridge bridge;
  bridge.AddEnclosure("USB#1").SetInquiry("Tarnwick", "Duomark Dock", "k656");
  bridge.FailCall(1);
  char out[32];
  // Filled with '#' so that a write to any of the 32 bytes during the failed call would show.
  std::memset(out, '#', sizeof(out));
  EXPECT_EQ(QueryProductIds("USB#1", out), 0);
  EXPECT_EQ(std::string(out, sizeof(out)), std::string(32, '#'));
}

}  // namespace
}  // namespace duomark
