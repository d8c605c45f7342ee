#include "platform/LanguageCode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace duomark::platform {

const char* LanguageCodeFor(int localeIdentifier) {
  switch (localeIdentifier) {
    case 1028: return "CHT";  // Chinese, Taiwan
    case 1031: return "DEU";  // German, Germany
    case 1036: return "FRN";  // French, France
    case 1041: return "JPN";  // Japanese, Japan
    case 2052: return "CHS";  // Chinese, People's Republic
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
