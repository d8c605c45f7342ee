/*
 * Maps the translation files' language codes to the names of Qt's own catalogues and loads the
 * matching catalogue into a QTranslator. QtLanguageFor gives the name, QtTranslationFolders gives
 * the search order, and LoadQtTranslation walks those folders and tries two file names in each.
 */
#include "app/texts/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

namespace duomark::app {

QString QtLanguageFor(std::string_view languageCode) {
  if (languageCode == "DEU") return QStringLiteral("de");
  if (languageCode == "FRN") return QStringLiteral("fr");
  if (languageCode == "JPN") return QStringLiteral("ja");
  if (languageCode == "CHS") return QStringLiteral("zh_CN");
  if (languageCode == "CHT") return QStringLiteral("zh_TW");
  // Every other code, English included, gives an empty name, so LoadQtTranslation returns false
  // before it looks at any file.
  return QString();
}

QStringList QtTranslationFolders() {
  return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

bool LoadQtTranslation(QTranslator& translator, std::string_view languageCode, const QStringList& folders) {
  const QString language = QtLanguageFor(languageCode);
  if (language.isEmpty()) return false;
  for (const QString& folder : folders) {
    // qtbase_ is tried before qt_ inside each folder, so the order of the folders outranks the
    // catalogue name: a qt_de.qm beside the program wins over a qtbase_de.qm in the Qt
    // installation.
    for (const char* catalogue : {"qtbase_", "qt_"}) {
      const QString file = QDir(folder).filePath(QLatin1String(catalogue) + language + QStringLiteral(".qm"));
      // A file that exists but fails to load does not end the search; the next candidate is tried.
      if (QFile::exists(file) && translator.load(file)) return true;
    }
  }
  return false;
}

}  // namespace duomark::app
