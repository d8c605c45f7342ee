#include "platform/LanguageCode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace duomark::platform {

namespace {

// Primary language identifiers, the low ten bits of a language identifier.
constexpr unsigned kPrimaryChinese = 0x04;
constexpr unsigned kPrimaryGerman = 0x07;
constexpr unsigned kPrimaryFrench = 0x0C;
constexpr unsigned kPrimaryJapanese = 0x11;

// The Chinese sub-languages written in traditional characters: Taiwan, Hong Kong,
// Macao, and the neutral zh-Hant. The others (People's Republic, Singapore, zh-Hans)
// are written in simplified characters.
constexpr bool IsTraditionalChinese(unsigned subLanguage) {
  return subLanguage == 0x01 || subLanguage == 0x03 || subLanguage == 0x05 || subLanguage == 0x1F;
}

}  // namespace

const char* LanguageCodeFor(int localeIdentifier) {
  // The sort order above bit 15 says nothing about the language.
  const unsigned language = static_cast<unsigned>(localeIdentifier) & 0xFFFFu;
  const unsigned primary = language & 0x3FFu;
  const unsigned subLanguage = language >> 10;
  switch (primary) {
    case kPrimaryChinese: return IsTraditionalChinese(subLanguage) ? "CHT" : "CHS";
    case kPrimaryGerman: return "DEU";
    case kPrimaryFrench: return "FRN";
    case kPrimaryJapanese: return "JPN";
    default: return "ENG";
  }
}

unsigned LegacyCodePageFor(std::string_view languageCode) {
  if (languageCode == "JPN") return 932;
  if (languageCode == "CHS") return 936;
  if (languageCode == "CHT") return 950;
  return 1252;
}

#ifdef _WIN32
int UserLocaleIdentifier() {
  const int identifier = static_cast<int>(GetThreadLocale());
  return identifier != 0 ? identifier : kLocaleEnglishUS;
}
#endif

}  // namespace duomark::platform
