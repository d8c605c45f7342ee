// Names, models, serials and identifiers come from the device, which may send any
// bytes. These are the only ways the tool lets them out.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duomark::cli {

// The text as it may reach a terminal or a text event line. Text is taken as UTF-8:
// well-formed characters stay as they are, except the C1 controls U+0080-U+009F, which
// become \u0080 .. \u009f. Every C0 control and DEL becomes \x00 .. \x1f and \x7f, and
// so does every byte that is not part of well-formed UTF-8 (a lone 0x80-0x9F byte
// included, which an 8-bit terminal would take for a C1 control). A backslash is
// left alone, so identifiers read as they are.
std::string TerminalText(std::string_view text);

// JSON text of a document holding device text: bytes that are not UTF-8 become U+FFFD
// instead of ending the program.
std::string JsonText(const nlohmann::ordered_json& json, int indent = -1);

}  // namespace duomark::cli
