// Device text on its way to the window: what is escaped there and what stays. The
// terminal's cases are in tests/cli/DeviceTextTest.cpp; tests/app/DeviceTextTest.cpp
// checks the window's rule against Qt's own character data.
#include <gtest/gtest.h>

#include "model/DeviceText.h"

namespace duomark {
namespace {

TEST(VisibleDeviceText, TheWindowSeesFormatCharactersAndSeparatorsAsEscapes) {
  const struct {
    const char* what;
    std::string in;
    std::string window;
  } cases[] = {
      {"a right-to-left override turning a name round", "\xe2\x80\xaegnp.exe", "\\u202egnp.exe"},
      {"a newline in a label", "TOP\nBOTTOM", "TOP\\x0aBOTTOM"},
      {"the other embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\u202a\\u202b\\u202c\\u202d"},
      {"the isolates", "\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9",
       "\\u2066a\\u2067b\\u2068c\\u2069"},
      {"the marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      {"zero-width characters and the byte order mark", "A\xe2\x80\x8b" "B\xe2\x80\x8d" "C\xef\xbb\xbf",
       "A\\u200bB\\u200dC\\ufeff"},
      {"a soft hyphen", "SEA\xc2\xad" "GATE", "SEA\\u00adGATE"},
      {"the line and paragraph separators", "A\xe2\x80\xa8" "B\xe2\x80\xa9", "A\\u2028B\\u2029"},
      {"a tag character, above U+FFFF", "A\xf3\xa0\x80\x81", "A\\U000e0001"},
      {"controls and bytes that are no UTF-8, as on a terminal", "\x1b[2J\xc2\x85\xff", "\\x1b[2J\\u0085\\xff"},
      {"right-to-left letters, text in other scripts and a backslash",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe8\xa3\x9d\xe7\xbd\xae usb\\vid", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
                                                                              "\xe8\xa3\x9d\xe7\xbd\xae usb\\vid"},
      {"the characters beside the escaped ranges", "\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\xa5\xef\xbb\xbe",
       "\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\xa5\xef\xbb\xbe"},
  };
  // Feeding the window's own output back in must return it unchanged. This holds because escapes
  // are plain ASCII and a backslash is kept as it is (the backslash case), so nothing is escaped
  // twice.
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleDeviceText(c.in, DeviceTextView::Window), c.window) << c.what;
    // The window's text is shown there as it is.
    EXPECT_EQ(VisibleDeviceText(c.window, DeviceTextView::Window), c.window) << c.what;
  }
}

// The terminal view leaves the override and the line separator raw but still turns the newline
// into \x0a, the same escape the window uses for it.
TEST(VisibleDeviceText, ATerminalGetsTheFormatCharactersAsTheyAre) {
  EXPECT_EQ(VisibleDeviceText("\xe2\x80\xaegnp.exe\xe2\x80\xa8\n", DeviceTextView::Terminal),
            "\xe2\x80\xaegnp.exe\xe2\x80\xa8\\x0a");
}

}  // namespace
}  // namespace duomark
