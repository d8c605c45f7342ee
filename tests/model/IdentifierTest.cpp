// Parsing of bridge identifiers, including identifiers that break the usual shape.
#include <gtest/gtest.h>

#include <string>

#include "model/Identifiers.h"

namespace duomark {
namespace {

struct SameCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameEnclosure, ComparesUniqueIdOf1394AndWholeTextOtherwise) {
  const SameCase cases[] = {
      {"1394\\VendA&ModelA\\00a0b0c0d0e0f001", "1394\\VendB&ModelB\\00a0b0c0d0e0f001", true},
      {"1394\\VendA&ModelA\\00a0b0c0d0e0f001", "1394\\VendA&ModelA\\00a0b0c0d0e0f002", false},
      {"1394nobackslash", "1394nobackslash", true},   // no backslash: the whole text counts
      {"1394nobackslash", "1394\\x&y\\1394nobackslash", true},
      {"usb\\vid_1e4e&pid_5678\\ZX12ab", "usb\\vid_1e4e&pid_5678\\ZX12ab", true},
      {"usb\\vid_1e4e&pid_5678\\ZX12ab", "USB\\VID_1E4E&PID_5678\\ZX12AB", false},
      // Only two 1394 identifiers are compared by their unique part.
      {"1394\\a&b\\SAME", "usb\\x&pid_1234\\SAME", false},
      {"1394\\a&b\\SAME", "SAME", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameEnclosure(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(SameEnclosure(c.b, c.a), c.same) << c.b << " vs " << c.a;
    // Discovery finds repeats by this key, so it must draw the same line.
    EXPECT_EQ(EnclosureKey(c.a) == EnclosureKey(c.b), c.same) << c.a << " vs " << c.b;
  }
}

struct ParseCase {
  std::string identifier;
  std::string expected;
};

TEST(ParseUsbSerial, TakesTextNineCharactersAfterTheFirstLowercasePid) {
  const ParseCase cases[] = {
      {"usb\\vid_1e4e&pid_5678\\ZX12ab", "ZX12ab"},
      {"pid_0000\\first&pid_1111\\second", "first&pid_1111\\second"},
      {"USB\\VID_1E4E&PID_5678\\ZX12ab", ""},  // case-sensitive: no "pid"
      {"no identifier marker", ""},
      {"usb\\pid_5678\\", ""},      // exactly nine characters: empty serial
      {"usb\\pid_56", ""},          // fewer than nine after the p: nothing past the end
      {"pid", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUsbSerial(c.identifier), c.expected) << c.identifier;
}

struct Parse1394Case {
  std::string identifier;
  std::string vendor;
  std::string model;
  std::string serial;
};

TEST(Parse1394, SplitsVendorModelAndUniqueIdAndYieldsEmptyPiecesWhenDelimitersAreMissing) {
  const Parse1394Case cases[] = {
      {"1394\\Tarnwick&Duo2\\00a0b0c0d0e0f001", "Tarnwick", "Duo2", "00a0b0c0d0e0f001"},
      {"1394\\0x1e4e&\\00a0b0c0d0e0f001", "0x1e4e", "", "00a0b0c0d0e0f001"},
      {"1394\\VendorOnly\\00a0", "", "", "00a0"},              // no ampersand
      {"1394\\Vendor&ModelNoSlash", "Vendor", "", ""},         // no backslash after '&'
      {"1394&Model\\Vendor", "", "Model", ""},                 // '&' before the first '\'
      {"1394", "", "", ""},
      {"1394\\a&b\\c\\d", "a", "b", "c\\d"},                   // the rest after the second '\'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse1394Vendor(c.identifier), c.vendor) << c.identifier;
    EXPECT_EQ(Parse1394Model(c.identifier), c.model) << c.identifier;
    EXPECT_EQ(Parse1394Serial(c.identifier), c.serial) << c.identifier;
  }
}

TEST(UpperAscii, ChangesOnlyLowercaseAsciiLetters) {
  EXPECT_EQ(UpperAscii("zx12ab-\xe4\xf6 mixed"), "ZX12AB-\xe4\xf6 MIXED");
}

}  // namespace
}  // namespace duomark
