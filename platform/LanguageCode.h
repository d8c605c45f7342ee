// The language of the texts, chosen from a Windows locale identifier (language
// and region together).
#pragma once

#include <string_view>

namespace duomark::platform {

inline constexpr int kLocaleEnglishUS = 1033;

// The three-letter section name of the translation files. The identifier is
// compared whole, so German (Switzerland), 2055, reads "ENG" rather than "DEU".
const char* LanguageCodeFor(int localeIdentifier);

// The Windows code page a translation file of that language is written in when it
// is neither UTF-8 nor UTF-16.
unsigned LegacyCodePageFor(std::string_view languageCode);

#ifdef _WIN32
// The locale identifier of the calling (user-interface) thread; 1033 when the
// system gives none.
int UserLocaleIdentifier();
#endif

}  // namespace duomark::platform
