// How ENC names an enclosure, the one lookup of every command (`check` included):
//  - its number in the list, in decimal digits;
//  - its serial, as the label shows it (`SN: 0x...`), with or without the "0x": an exact
//    serial, and only where none is exact one that differs in letter case alone;
//  - its identifier (`device` in --json), exactly.
// A word that names more than one enclosure (a number that is also another's serial,
// a serial that two enclosures carry) names none: a write must never reach the wrong one.
#pragma once

#include <string>
#include <vector>

#include "session/Session.h"

namespace duomark::cli {

struct EnclosureLookup {
  enum class By { Number, Identifier, Serial, SerialInAnyCase };
  struct Named {
    Enclosure enclosure;
    By by = By::Number;
  };
  std::vector<Named> named;  // each enclosure the word names, in list order

  bool Found() const { return named.size() == 1; }
  bool Ambiguous() const { return named.size() > 1; }
};

EnclosureLookup LookUpEnclosure(const std::string& enc, const std::vector<Enclosure>& all);

// Whether ENC names this listed bridge that did not answer, by the same rules, but by
// its identifier or the serial in it only: it has no number in the list.
bool NamesBridge(const std::string& enc, const std::string& identifier);

// Why an ambiguous word names none, naming each enclosure it fits and how, in one line:
// "0002 names more than one enclosure: enclosure 1 (SN 0002, usb\...) by its serial
// and enclosure 2 (SN MIR0002, usb\...) by its number; name one by its identifier ...".
std::string AmbiguityText(const std::string& enc, const EnclosureLookup& lookup);

}  // namespace duomark::cli
