/*
 * Reads bridge identifiers as text. 1394 identifiers, known by their prefix, are matched and keyed
 * on the part after the last backslash, and split into vendor, model and serial at backslash and
 * ampersand. Other identifiers are matched whole, and their serial is taken from a fixed offset
 * after "pid". DeviceLabel joins the uppercased pieces into a list label, using the model name the
 * caller fetched where ModelNameWanted asked for one.
 */
#include "model/Identifiers.h"

namespace duomark {

namespace {

constexpr std::string_view k1394Prefix = "1394";
constexpr std::size_t kUsbSerialOffset = 9;  // "pid_XXXX\" before the serial

std::string Labelled(const std::string& name, const std::string& serial) {
  return UpperAscii(name) + "    (SN: 0x" + UpperAscii(serial) + ")";
}

}  // namespace

bool Is1394Identifier(std::string_view identifier) {
  return identifier.substr(0, k1394Prefix.size()) == k1394Prefix;
}

bool SameEnclosure(std::string_view a, std::string_view b) {
  if (Is1394Identifier(a) && Is1394Identifier(b)) {
    const auto unique = [](std::string_view id) {
      const auto slash = id.rfind('\\');
      return slash == std::string_view::npos ? id : id.substr(slash + 1);
    };
    return unique(a) == unique(b);
  }
  return a == b;
}

std::string EnclosureKey(std::string_view identifier) {
  // The first byte keeps the unique part of a 1394 identifier apart from a whole
  // identifier of another kind: the two are never the same enclosure.
  if (!Is1394Identifier(identifier)) return '\0' + std::string(identifier);
  const auto slash = identifier.rfind('\\');
  // For "1394\VEN&MOD\SER" the key is byte 1 followed by "SER"; a USB identifier's key is byte 0
  // followed by its whole text.
  return '\1' + std::string(slash == std::string_view::npos ? identifier : identifier.substr(slash + 1));
}

std::string ParseUsbSerial(std::string_view identifier) {
  const auto p = identifier.find("pid");
  if (p == std::string_view::npos) return {};
  const std::size_t start = p + kUsbSerialOffset;
  // A start equal to the size also yields an empty serial; for "...pid_1234\ABC" the start lands
  // on "ABC".
  if (start > identifier.size()) return {};
  return std::string(identifier.substr(start));
}

std::string Parse1394Vendor(std::string_view identifier) {
  const auto slash = identifier.find('\\');
  if (slash == std::string_view::npos) return {};
  const auto amp = identifier.find('&', slash + 1);
  if (amp == std::string_view::npos) return {};
  // For "1394\VEN&MOD\SER" this returns "VEN"; Parse1394Model returns "MOD" and Parse1394Serial
  // "SER".
  return std::string(identifier.substr(slash + 1, amp - slash - 1));
}

std::string Parse1394Model(std::string_view identifier) {
  const auto amp = identifier.find('&');
  if (amp == std::string_view::npos) return {};
  const auto slash = identifier.find('\\', amp + 1);
  if (slash == std::string_view::npos) return {};
  return std::string(identifier.substr(amp + 1, slash - amp - 1));
}

std::string Parse1394Serial(std::string_view identifier) {
  const auto first = identifier.find('\\');
  if (first == std::string_view::npos) return {};
  const auto second = identifier.find('\\', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(identifier.substr(second + 1));
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::string IdentifierSerial(std::string_view identifier) {
  return Is1394Identifier(identifier) ? Parse1394Serial(identifier) : ParseUsbSerial(identifier);
}

std::optional<std::string> ModelNameWanted(std::string_view identifier) {
  // An engaged empty string asks for the model name with nothing preset; nullopt means the
  // identifier's own pieces suffice.
  if (!Is1394Identifier(identifier)) return std::string();
  // A numeric vendor id says nothing to a user; the bridge's own name does.
  const std::string vendor = Parse1394Vendor(identifier);
  if (!vendor.empty() && vendor[0] >= '0' && vendor[0] <= '9') return vendor;
  return std::nullopt;
}

std::string DeviceLabel(std::string_view identifier, const std::optional<std::string>& modelName) {
  const std::string serial = IdentifierSerial(identifier);
  if (modelName) return Labelled(*modelName, serial);
  const std::string vendor = Parse1394Vendor(identifier);
  const std::string model = Parse1394Model(identifier);
  // Gives "VEN  MOD    (SN: 0xSER)" for the example above; without a model, the vendor alone names
  // the label.
  if (!model.empty()) return UpperAscii(vendor) + "  " + Labelled(model, serial);
  return Labelled(vendor, serial);
}

}  // namespace duomark
