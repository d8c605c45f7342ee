// Device text on its way to a terminal: what is escaped and what stays.
#include <gtest/gtest.h>

#include "cli/DeviceText.h"

namespace duomark::cli {
namespace {

TEST(TerminalText, ControlsBecomeVisibleEscapesAndTextStays) {
  const struct {
    const char* what;
    // A std::string, not a char pointer, so that the zero byte built with an explicit length of 4
    // stays in the input.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text and a backslash", "usb\\vid_d3e7 (SN: 0x1)", "usb\\vid_d3e7 (SN: 0x1)"},
      {"a title change", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"line breaks and tabs", "a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
      {"zero and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"UTF-8 text", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbe", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x92\xbe"},
      {"a C1 control in UTF-8", "a\xc2\x9b" "31m\xc2\x85", "a\\u009b31m\\u0085"},
      {"the first character past C1", "\xc2\xa0", "\xc2\xa0"},
      {"a lone C1 byte", "a\x9b" "31m", "a\\x9b31m"},
      {"bytes that are no UTF-8", "\xff\xfe", "\\xff\\xfe"},
      {"a cut-off sequence", "\xe2\x82", "\\xe2\\x82"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a lead byte before a control", "\xc3\x1b", "\\xc3\\x1b"},
  };
  // `what` names the failing case in the test's message.
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.what;
}

TEST(JsonText, BytesThatAreNoUtf8AreReplacedNotFatal) {
  nlohmann::ordered_json json;
  json["label"] = std::string("\x1b[2J\xff ok");
  EXPECT_EQ(JsonText(json), "{\"label\":\"\\u001b[2J\xef\xbf\xbd ok\"}");
  // The second argument is the indent: 2 puts the member on its own line behind two spaces.
  EXPECT_EQ(JsonText(json, 2), "{\n  \"label\": \"\\u001b[2J\xef\xbf\xbd ok\"\n}");
}

// nlohmann-json writes U+0080..U+009F raw, and a terminal that shows the JSON takes
// them for C1 controls (U+009B starts a control sequence as ESC [ does).
TEST(JsonText, C1ControlsAreEscapedAndOtherTextStays) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
    bool utf8;  // the text reads back as it was
  } cases[] = {
      {"a control sequence introducer", "a\xc2\x9b" "31m", "a\\u009b31m", true},
      {"the first and the last C1 control", "\xc2\x80\xc2\x9f", "\\u0080\\u009f", true},
      {"the first character past C1", "\xc2\xa0\xc3\xbc", "\xc2\xa0\xc3\xbc", true},
      {"a lone C1 byte is no UTF-8", "\x9b", "\xef\xbf\xbd", false},
      {"a lead byte before no continuation", "\xc2\xff", "\xef\xbf\xbd\xef\xbf\xbd", false},
  };
  for (const auto& c : cases) {
    nlohmann::ordered_json json;
    // The same text is used as key and as value, so both places are checked for the same escaping.
    json[c.in] = c.in;
    const std::string text = JsonText(json);
    EXPECT_EQ(text, "{\"" + c.out + "\":\"" + c.out + "\"}") << c.what;
    const auto parsed = nlohmann::ordered_json::parse(text);
    // Only inputs that were valid UTF-8 can read back equal; replaced bytes cannot.
    if (c.utf8) {
      EXPECT_EQ(parsed, json) << c.what;
    }
  }
}

}  // namespace
}  // namespace duomark::cli
