// The translation file reader over arbitrary bytes in every encoding it accepts,
// and the window's text loading over the same bytes as its two files.
//
// Input: byte 0 picks the language (bits 0-2; 6 and 7 name a code page that does not
// exist) and, with bit 7, also reads the rest through the files of a text folder;
// the rest is the file's bytes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "app/texts/TextTable.h"
#include "model/Texts.h"
#include "fuzz/FuzzCheck.h"
#include "platform/LanguageCode.h"
#include "platform/ProfileReader.h"

using namespace duomark;
using namespace duomark::platform;

namespace {

constexpr int kLocales[] = {1033, 1028, 1031, 1036, 1041, 2052};
// Neither the system nor iconv knows it, so the reader falls back to one
// character per byte.
constexpr unsigned kNoSuchCodePage = 99;
const std::u16string kMissing = u"\u0001missing";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

void CheckValue(const std::u16string& value) {
  if (value == kMissing) return;
  FUZZ_CHECK(value.size() <= kProfileValueLimit);
  FUZZ_CHECK(value.find_first_of(u"\r\n") == std::u16string::npos);
  FUZZ_CHECK(value.empty() || !IsHighSurrogate(value.back()));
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
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const int locale = kLocales[choice % 6];
  const std::string_view code = LanguageCodeFor(locale);
  const std::u16string section = FromUtf8(code);
  const unsigned codePage = choice < 6 ? LegacyCodePageFor(code) : kNoSuchCodePage;

  // Qt's UTF-8 decoder is the second opinion: input it takes without a loss must
  // read as UTF-8, whatever the code page.
  const std::u16string text = DecodeProfileText(bytes, codePage);
  const QByteArray qtBytes(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const bool bom = qtBytes.startsWith("\xEF\xBB\xBF") || qtBytes.startsWith("\xFF\xFE") || qtBytes.startsWith("\xFE\xFF");
  const QString qtText = QString::fromUtf8(qtBytes);
  if (!bom && qtText.toUtf8() == qtBytes) {
    FUZZ_CHECK(text == std::u16string_view(reinterpret_cast<const char16_t*>(qtText.utf16()),
                                           static_cast<std::size_t>(qtText.size())));
  }

  // The lookups the window makes, and the same keys outside any section.
  const ProfileDocument doc = ProfileDocument::Parse(text);
  for (const TextKey& key : kTextKeys) {
    CheckValue(doc.Value(section, FromUtf8(key.key), kMissing));
    CheckValue(doc.Value(u"", FromUtf8(key.key), kMissing));
  }

  if (throughFiles) {
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    WriteFile(QDir(folder.path()).filePath(QStringLiteral("Language.ini")), qtBytes);
    WriteFile(QDir(folder.path()).filePath(QStringLiteral("GUI.ini")), qtBytes);
    const Texts texts = app::LoadTexts(folder.path(), locale);
    const Texts defaults;
    for (const TextKey& key : kTextKeys) {
      const std::string& value = texts.*key.field;
      // At most 255 UTF-16 units, each at most three bytes of UTF-8.
      FUZZ_CHECK(value == defaults.*key.field || value.size() <= 3 * kProfileValueLimit);
      // What the window shows is the file's text, in valid UTF-8.
      FUZZ_CHECK(ToUtf8(FromUtf8(value)) == value);
    }
  }
  return 0;
}
