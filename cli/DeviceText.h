// Names, models, serials and identifiers come from the device, which may send any
// bytes. These are the only ways the tool lets them out.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace duomark::cli {

// The text as it may reach a terminal or a text event line: VisibleDeviceText's rule
// for a terminal (model/DeviceText.h). Every control and every byte that is not
// well-formed UTF-8 becomes a visible escape; a backslash is left alone, so
// identifiers read as they are.
std::string TerminalText(std::string_view text);

// JSON text of a document holding device text: bytes that are not UTF-8 become U+FFFD
// instead of ending the program, and the C1 controls U+0080-U+009F are written as
// \u0080 .. \u009f escapes, never raw (a terminal showing the JSON would act on them).
std::string JsonText(const nlohmann::ordered_json& json, int indent = -1);

}  // namespace duomark::cli
