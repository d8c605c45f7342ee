/*
 * Fills the Texts record from Language.ini and GUI.ini. Every function walks kTextKeys, whose
 * entries name a Texts member through a member pointer, the INI key and the file that holds it.
 * LoadTexts looks each key up in the language's section and falls back to the member's default
 * value.
 */
#include "app/texts/TextTable.h"

#include <QDir>

#include "platform/LanguageCode.h"
#include "platform/ProfileReader.h"

namespace duomark::app {

Texts EmptyTexts() {
  Texts texts;
  // Only the members named by kTextKeys are cleared; a member missing from the table keeps its
  // default.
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
  using platform::FromUtf8;
  // The locale identifier picks both the section name and the code page used for files that are
  // not Unicode.
  const std::string_view code = platform::LanguageCodeFor(localeIdentifier);
  const unsigned codePage = platform::LegacyCodePageFor(code);
  const std::u16string section = FromUtf8(code);
  const QDir dir(folder);
  // toStdString() is UTF-8, which is how the reader takes its paths.
  const platform::ProfileDocument messages =
      platform::ReadProfileFile(dir.filePath(QStringLiteral("Language.ini")).toStdString(), codePage);
  const platform::ProfileDocument captions =
      platform::ReadProfileFile(dir.filePath(QStringLiteral("GUI.ini")).toStdString(), codePage);

  // The default-constructed Texts supplies each fallback, so a missing file, section or key leaves
  // that default text in place.
  const Texts defaults;
  Texts texts;
  for (const TextKey& entry : kTextKeys) {
    // Entries marked Messages come from Language.ini; every other entry comes from GUI.ini.
    const platform::ProfileDocument& file = entry.file == TextFile::Messages ? messages : captions;
    texts.*entry.field = platform::ToUtf8(file.Value(section, FromUtf8(entry.key), FromUtf8(defaults.*entry.field)));
  }
  return texts;
}

}  // namespace duomark::app
