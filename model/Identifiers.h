// The bridge identifiers GetUsbIdList delivers, read as text: which of them denote one
// enclosure, and the serial and list label of each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace duomark {

inline constexpr const char* kNoDeviceText = "No available device!!!";

// An IEEE 1394 bridge's identifier begins with "1394".
bool Is1394Identifier(std::string_view identifier);

// Two identifiers denote one enclosure: for two 1394 identifiers, equal text after the
// last backslash (the whole text when there is none); otherwise exact equality.
bool SameEnclosure(std::string_view a, std::string_view b);
// The text SameEnclosure compares, as one key: two identifiers denote one enclosure
// exactly when their keys are equal, so a discovery finds repeats by look-up, and the
// session keeps an enclosure's state under it across discoveries.
std::string EnclosureKey(std::string_view identifier);

// The identifier pieces. A piece whose delimiters are missing is empty, so a malformed
// identifier never yields text from outside itself.
std::string ParseUsbSerial(std::string_view identifier);   // 9 characters after "pid"'s p
std::string Parse1394Vendor(std::string_view identifier);  // first '\' .. next '&'
std::string Parse1394Model(std::string_view identifier);   // first '&' .. next '\'
std::string Parse1394Serial(std::string_view identifier);  // after the second '\'

// Only a-z become A-Z; every other byte stays.
std::string UpperAscii(std::string_view text);

// The bridge's serial as its identifier carries it (whole, case as found).
std::string IdentifierSerial(std::string_view identifier);
// Whether the label needs the bridge's own model name (KVGetModelNameEx), and the text
// its buffer starts with: USB bridges always, 1394 bridges whose vendor id is a number.
std::optional<std::string> ModelNameWanted(std::string_view identifier);
// The device list label, "<NAME>    (SN: 0x<SERIAL>)" and its 1394 forms; `modelName` is
// the library's answer where ModelNameWanted asked for one.
std::string DeviceLabel(std::string_view identifier, const std::optional<std::string>& modelName);

}  // namespace duomark
