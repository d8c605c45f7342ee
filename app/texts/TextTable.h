// Loading the 35 localised texts (named by their INI keys, defaults in
// model/Texts.h) from Language.ini and GUI.ini.
#pragma once

#include <QString>
#include <string>

#include "model/Texts.h"

namespace duomark::app {

// Every entry empty: what the window holds until it loads its texts.
Texts EmptyTexts();
bool AllEmpty(const Texts& texts);

// Reads all 35 texts from `folder`/Language.ini and `folder`/GUI.ini for the
// language of `localeIdentifier`, with the reader the Windows build is tested
// with. Never fails: whatever is missing reads as its default.
Texts LoadTexts(const QString& folder, int localeIdentifier);

inline QString ToQString(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace duomark::app
