/*
 * Matches the word typed for an enclosure against the discovered list, keeping every enclosure it
 * fits and how. Each enclosure is tried by number, then identifier, then exact serial, then serial
 * in any letter case. One exact serial anywhere in the list turns off case-blind matching for all.
 * NamesBridge reuses this on a one-entry list, and AmbiguityText turns several matches into one
 * line.
 */
#include "cli/EnclosureLookup.h"

#include <optional>

#include "cli/DeviceText.h"
#include "model/Identifiers.h"

namespace duomark::cli {

namespace {

// Only ASCII letters are lowered; every other byte stays as is, so non-ASCII serials still compare
// byte for byte.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Decimal digits only, leading zeros and all: "0002" is the number 2 as well as a serial.
std::optional<int> ParseNumber(const std::string& text) {
  // Nine digits at most keep value * 10 within int: 999999999 is the largest accepted.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

const char* HowNamed(EnclosureLookup::By by) {
  switch (by) {
    case EnclosureLookup::By::Number: return "by its number";
    case EnclosureLookup::By::Identifier: return "by its identifier";
    case EnclosureLookup::By::Serial: return "by its serial";
    case EnclosureLookup::By::SerialInAnyCase: return "by its serial in other letter case";
  }
  return "";
}

}  // namespace

EnclosureLookup LookUpEnclosure(const std::string& enc, const std::vector<Enclosure>& all) {
  // The serial as typed, and without the label's "0x" (a serial may itself start so).
  std::vector<std::string> serials = {enc};
  if (enc.size() > 2 && enc[0] == '0' && (enc[1] == 'x' || enc[1] == 'X')) serials.push_back(enc.substr(2));
  const auto isSerial = [&](const std::string& serial, bool anyCase) {
    if (serial.empty()) return false;
    for (const std::string& wanted : serials)
      if (anyCase ? Lower(serial) == Lower(wanted) : serial == wanted) return true;
    return false;
  };
  // Decided over the whole list first: with serials "ABC" and "abc", the word "abc" names only the
  // second.
  bool exact = false;
  for (const Enclosure& enclosure : all) exact = exact || isSerial(enclosure.serial, false);

  const std::optional<int> number = ParseNumber(enc);
  EnclosureLookup lookup;
  for (const Enclosure& enclosure : all) {
    std::optional<EnclosureLookup::By> by;
    // The else-if order gives each enclosure one entry, with the first rule it meets.
    if (number && *number == enclosure.number) {
      by = EnclosureLookup::By::Number;
    } else if (!enclosure.path.empty() && enclosure.path == enc) {
      by = EnclosureLookup::By::Identifier;
    } else if (isSerial(enclosure.serial, false)) {
      by = EnclosureLookup::By::Serial;
    } else if (!exact && isSerial(enclosure.serial, true)) {
      by = EnclosureLookup::By::SerialInAnyCase;
    }
    if (by) lookup.named.push_back({enclosure, *by});
  }
  return lookup;
}

bool NamesBridge(const std::string& enc, const std::string& identifier) {
  Enclosure bridge;
  // ParseNumber never yields a negative value, so this bridge can be named only by identifier or
  // serial.
  bridge.number = -1;  // no number of the list
  bridge.path = identifier;
  bridge.serial = IdentifierSerial(identifier);
  return LookUpEnclosure(enc, {bridge}).Found();
}

std::string AmbiguityText(const std::string& enc, const EnclosureLookup& lookup) {
  std::string text = TerminalText(enc) + " names more than one enclosure: ";
  for (std::size_t i = 0; i < lookup.named.size(); ++i) {
    const EnclosureLookup::Named& named = lookup.named[i];
    // Three matches read "A, B and C"; two read "A and B".
    if (i > 0) text += i + 1 == lookup.named.size() ? " and " : ", ";
    text += "enclosure " + std::to_string(named.enclosure.number) + " (SN " + TerminalText(named.enclosure.serial) +
            ", " + TerminalText(named.enclosure.path) + ") " + HowNamed(named.by);
  }
  return text + "; name one by its identifier (\"device\" in duomark list --json)";
}

}  // namespace duomark::cli
