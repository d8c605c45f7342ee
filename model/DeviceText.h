// Names, models, serials and identifiers come from the device, which may send any
// bytes. How such text is shown to a person, so that it can neither act on the screen
// it is shown on nor pass for other text.
#pragma once

#include <string>
#include <string_view>

namespace duomark {

// Where device text is shown.
enum class DeviceTextView {
  Terminal,  // the controls are escaped; the terminal draws the rest as it is
  Window,    // the invisible format characters and the line separators are escaped too
};

// The text as it may be shown. Text is taken as UTF-8: well-formed characters stay as
// they are, except
//  - every C0 control and DEL, which become \x00 .. \x1f and \x7f, as does every byte
//    that is not part of well-formed UTF-8 (a lone 0x80-0x9F byte included, which an
//    8-bit terminal would take for a C1 control);
//  - the C1 controls U+0080-U+009F, which become \u0080 .. \u009f;
//  - in the window also every format character (general category Cf: the bidi
//    embeddings, overrides and isolates U+202A-U+202E and U+2066-U+2069, the marks
//    U+200E, U+200F and U+061C, the zero-width characters, the soft hyphen ...) and the
//    line and paragraph separators U+2028 and U+2029, which become \uXXXX (\UXXXXXXXX
//    above U+FFFF). A right-to-left override then cannot turn a name round, and nothing
//    breaks a list entry into two lines.
// A backslash is left alone, so identifiers read as they are.
std::string VisibleDeviceText(std::string_view text, DeviceTextView view);

}  // namespace duomark
