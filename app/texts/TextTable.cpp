#include "app/texts/TextTable.h"

#include <QDir>

#include "app/texts/IniFile.h"

namespace duomark::app {

QString LanguageCodeFor(int localeIdentifier) {
  switch (localeIdentifier) {
    case 1028: return QStringLiteral("CHT");
    case 1031: return QStringLiteral("DEU");
    case 1036: return QStringLiteral("FRN");
    case 1041: return QStringLiteral("JPN");
    case 2052: return QStringLiteral("CHS");
    default: return QStringLiteral("ENG");
  }
}

const char* LegacyCodePageFor(const QString& languageCode) {
  if (languageCode == u"CHT") return "CP950";
  if (languageCode == u"CHS") return "CP936";
  if (languageCode == u"JPN") return "CP932";
  return "CP1252";
}

Texts EmptyTexts() {
  Texts texts;
  for (const TextKey& entry : kTextKeys) (texts.*entry.field).clear();
  return texts;
}

bool AllEmpty(const Texts& texts) {
  for (const TextKey& entry : kTextKeys) {
    if (!(texts.*entry.field).empty()) return false;
  }
  return true;
}

Texts LoadTexts(const QString& folder, int localeIdentifier) {
  const QString section = LanguageCodeFor(localeIdentifier);
  const char* codePage = LegacyCodePageFor(section);
  const QDir dir(folder);
  const ProfileDocument messages = ReadProfileFile(dir.filePath(QStringLiteral("Language.ini")), codePage);
  const ProfileDocument captions = ReadProfileFile(dir.filePath(QStringLiteral("GUI.ini")), codePage);

  const Texts defaults;
  Texts texts;
  for (const TextKey& entry : kTextKeys) {
    const ProfileDocument& file = entry.file == TextFile::Messages ? messages : captions;
    texts.*entry.field =
        file.Value(section, QString::fromLatin1(entry.key), ToQString(defaults.*entry.field)).toStdString();
  }
  return texts;
}

}  // namespace duomark::app
