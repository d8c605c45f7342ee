// The language of the texts, chosen from a Windows locale identifier.
#pragma once

#include <string_view>

namespace duomark::platform {

inline constexpr int kLocaleEnglishUS = 1033;

// The three-letter section name of the translation files, chosen by the primary
// language alone, so that every region of a translated language gets its texts:
// German (Switzerland), 2055, reads "DEU" and French (Canada), 3084, "FRN". Chinese
// goes by its script: Taiwan, Hong Kong and Macao read "CHT", the People's Republic
// and Singapore "CHS". Any other language reads "ENG".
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
