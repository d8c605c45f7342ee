// The translation file reader over arbitrary bytes in every encoding it accepts.
//
// Input: byte 0 picks the language (bits 0-2; 6 and 7 name a code page that does not
// exist) and, with bit 7, also reads the rest through the files of a text folder;
// the rest is the file's bytes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "app/texts/IniFile.h"
#include "app/texts/TextTable.h"
#include "devices/Texts.h"
#include "fuzz/FuzzCheck.h"

using namespace duomark;
using namespace duomark::app;

namespace {

constexpr int kLocales[] = {1033, 1028, 1031, 1036, 1041, 2052};
const QString kMissing = QStringLiteral("\u0001missing");

void CheckValue(const QString& value) {
  if (value == kMissing) return;
  FUZZ_CHECK(value.size() <= kProfileValueLimit);
  FUZZ_CHECK(!value.contains(u'\n') && !value.contains(u'\r'));
  FUZZ_CHECK(value.isEmpty() || !value.back().isHighSurrogate());
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  FUZZ_CHECK(file.write(bytes) == bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int choice = data[0] & 0x07;
  const bool throughFiles = (data[0] & 0x80) != 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const int locale = kLocales[choice % 6];
  const QString section = LanguageCodeFor(locale);
  const char* codePage = choice < 6 ? LegacyCodePageFor(section) : "no-such-code-page";

  const QString text = DecodeProfileText(bytes, codePage);
  const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
  if (!bom && QString::fromUtf8(bytes).toUtf8() == bytes) FUZZ_CHECK(text == QString::fromUtf8(bytes));

  const ProfileDocument doc = ProfileDocument::Parse(text);
  FUZZ_CHECK(doc.SectionCount() >= 0);
  for (const TextKey& key : kTextKeys) {
    CheckValue(doc.Value(section, QString::fromLatin1(key.key), kMissing));
    CheckValue(doc.Value(QString(), QString::fromLatin1(key.key), kMissing));
  }

  if (throughFiles) {
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    WriteFile(QDir(folder.path()).filePath(QStringLiteral("Language.ini")), bytes);
    WriteFile(QDir(folder.path()).filePath(QStringLiteral("GUI.ini")), bytes);
    const Texts texts = LoadTexts(folder.path(), locale);
    const Texts defaults;
    for (const TextKey& key : kTextKeys) {
      const std::string& value = texts.*key.field;
      // At most 255 UTF-16 units, each at most three bytes of UTF-8.
      FUZZ_CHECK(value == defaults.*key.field || value.size() <= 3 * kProfileValueLimit);
    }
  }
  return 0;
}
