// Loading the 35 localised texts (named by their INI keys, defaults in
// devices/Texts.h) from Language.ini and GUI.ini.
#pragma once

#include <QString>
#include <string>

#include "devices/Texts.h"

namespace duomark::app {

// Three-letter section name for a locale identifier; compared whole, so German
// (Switzerland) is "ENG", not "DEU".
QString LanguageCodeFor(int localeIdentifier);
// The legacy code page a non-UTF-8 file of that language is written in.
const char* LegacyCodePageFor(const QString& languageCode);

// Every entry empty: what the window holds until it loads its texts.
Texts EmptyTexts();
bool AllEmpty(const Texts& texts);

// Reads all 35 texts from `folder`/Language.ini and `folder`/GUI.ini for the
// language of `localeIdentifier`. Never fails: whatever is missing reads as its default.
Texts LoadTexts(const QString& folder, int localeIdentifier);

inline QString ToQString(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace duomark::app
