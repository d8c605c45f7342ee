// Qt's own texts (the buttons of message boxes, the context menu of an edit) in the
// language the translation files were read in.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

class QTranslator;

namespace duomark::app {

// The name of Qt's catalogues for a section of the translation files ("de" for
// "DEU", "zh_TW" for "CHT"); empty for English, which Qt speaks itself.
QString QtLanguageFor(std::string_view languageCode);

// Where Qt's catalogues are looked for: a "translations" folder beside the program,
// where windeployqt puts them on Windows, then the folder of the Qt installation.
QStringList QtTranslationFolders();

// Loads Qt's catalogue for the language from the first folder that has one:
// qtbase_<lang>.qm as Qt's packages ship it, or the qt_<lang>.qm that windeployqt
// makes. False (and `translator` left empty) for English or when none is found.
bool LoadQtTranslation(QTranslator& translator, std::string_view languageCode, const QStringList& folders);

}  // namespace duomark::app
