// The translation-file reader: decoding first, then the profile-reader rules.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/texts/IniFile.h"

using duomark::app::DecodeProfileText;
using duomark::app::kProfileValueLimit;
using duomark::app::ProfileDocument;
using duomark::app::ReadProfileFile;

// Tests run in three layers: DecodeProfileText alone, then ProfileDocument::Parse on decoded text,
// then ReadProfileFile on real files, where every failure must look like a file with no keys.
class IniFileTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesEveryEncoding_data();
  void decodesEveryEncoding();
  void legacyBytesAreDecodedBeforeParsing_data();
  void legacyBytesAreDecodedBeforeParsing();
  void followsTheProfileReaderRules_data();
  void followsTheProfileReaderRules();
  void cutsLongValuesWithoutSplittingACharacter();
  void brokenFilesReadAsAbsent();
};

void IniFileTest::decodesEveryEncoding_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("expected");
  // The value mixes a Latin letter (ö) and CJK characters, so only a decoder that honours each
  // encoding returns it unchanged; every character is in the basic plane, so each QChar is one
  // UTF-16 unit.
  const QString text = QStringLiteral("[DEU]\nszDelete=Löschen 刪除");
  const QByteArray utf8 = text.toUtf8();
  // The byte order marks FF FE and FE FF open the UTF-16 rows; the loop appends each unit low byte
  // first for little-endian and high byte first for big-endian.
  QByteArray utf16le("\xFF\xFE", 2);
  QByteArray utf16be("\xFE\xFF", 2);
  for (QChar c : text) {
    utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
  }
  QTest::newRow("utf-8 without bom") << utf8 << text;
  // EF BB BF is the UTF-8 byte order mark; the expected text has no mark, so the decoder must drop
  // it.
  QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + utf8 << text;
  QTest::newRow("utf-16 le with bom") << utf16le << text;
  QTest::newRow("utf-16 be with bom") << utf16be << text;
  // Not valid UTF-8, so read in the language's code page: 0xF6 is ö in CP1252.
  QTest::newRow("cp1252") << QByteArray("[DEU]\nszDelete=L\xF6schen") << QStringLiteral("[DEU]\nszDelete=Löschen");
}

void IniFileTest::decodesEveryEncoding() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, expected);
  // CP1252 is passed as the code page for every row; the UTF rows must ignore it, since their
  // bytes are valid UTF-8 or carry a mark, and only the last row falls back to it.
  QCOMPARE(DecodeProfileText(bytes, "CP1252"), expected);
}

void IniFileTest::legacyBytesAreDecodedBeforeParsing_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QByteArray>("codePage");
  QTest::addColumn<QString>("expected");
  // Each of these characters has 0x5C ('\\') as its second byte, and the last
  // one also 0x5D (']') or 0x3D ('=') elsewhere in the value.
  QTest::newRow("cp932 so") << QByteArray("\x83\x5C\x83\x74\x83\x67") << QByteArray("CP932") << QStringLiteral("ソフト");
  QTest::newRow("cp950 xu") << QByteArray("\xB3\x5C\xA5\x69") << QByteArray("CP950") << QStringLiteral("許可");
  QTest::newRow("cp936") << QByteArray("\xC9\xBE\xB3\xFD") << QByteArray("CP936") << QStringLiteral("删除");
}

void IniFileTest::legacyBytesAreDecodedBeforeParsing() {
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, codePage);
  QFETCH(QString, expected);
  // The value sits between CRLF-ended lines and is followed by another key, so splitting on the
  // raw bytes would cut Key short or swallow Other; Other reading x shows the next line was found
  // intact.
  const QByteArray file = "[LANG]\r\nKey=" + value + "\r\nOther=x\r\n";
  const ProfileDocument doc = ProfileDocument::Parse(DecodeProfileText(file, codePage.constData()));
  // A non-empty default makes a lost key show up as a wrong value rather than an empty one.
  QCOMPARE(doc.Value(u"LANG", u"Key", QStringLiteral("default")), expected);
  QCOMPARE(doc.Value(u"LANG", u"Other", QStringLiteral("default")), QStringLiteral("x"));
}

void IniFileTest::followsTheProfileReaderRules_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");
  // One sample serves every row, so each rule is checked next to lines that could disturb it, such
  // as the CRLF lines, the orphan key and the repeated section.
  const QString sample = QStringLiteral(
      "Orphan=before any section\n"
      "[ENG]\n"
      "  Spaced   =   padded value  \n"
      "Empty=\n"
      "Quoted=\" kept blanks \"\n"
      "Apostrophe=D'un disque\n"
      "Commas=a, b, c\n"
      "Escapes=C:\\new\\tab %1 ;not a comment\n"
      "Twice=first\n"
      "Twice=second\n"
      "NoEquals\n"
      "Equals=a=b\n"
      "[  deu  ]\r\n"
      "szDelete=Löschen\r\n"
      "[ENG]\n"
      "Later=from a second ENG section\n");
  // This marker never occurs as a value in the sample, so rows expecting it prove the lookup fell
  // back, while the Empty row proves an empty value comes back empty.
  const QString none = QStringLiteral("<default>");
  QTest::newRow("key around blanks") << sample << "ENG" << "Spaced" << "padded value";
  QTest::newRow("empty value is empty, not the default") << sample << "ENG" << "Empty" << "";
  QTest::newRow("matching quotes are removed") << sample << "ENG" << "Quoted" << " kept blanks ";
  QTest::newRow("single quote inside stays") << sample << "ENG" << "Apostrophe" << "D'un disque";
  QTest::newRow("commas are plain text") << sample << "ENG" << "Commas" << "a, b, c";
  QTest::newRow("no escapes, no comments") << sample << "ENG" << "Escapes" << "C:\\new\\tab %1 ;not a comment";
  QTest::newRow("first of two keys wins") << sample << "ENG" << "Twice" << "first";
  QTest::newRow("value may hold equals") << sample << "ENG" << "Equals" << "a=b";
  // The header has blanks, lower case and CRLF line ends, so this row checks trimming, case
  // folding and line-end handling at once.
  QTest::newRow("section and key ignore case") << sample << "Deu" << "SZDELETE" << "Löschen";
  QTest::newRow("line without equals is no key") << sample << "ENG" << "NoEquals" << none;
  // An empty section name does not reach keys written before the first header.
  QTest::newRow("key before any section") << sample << "" << "Orphan" << none;
  QTest::newRow("missing key") << sample << "ENG" << "Absent" << none;
  QTest::newRow("missing section") << sample << "FRN" << "Spaced" << none;
  // Later lies in a second ENG section; since it reads as absent, only the first section of a
  // repeated name is searched.
  QTest::newRow("first of two sections wins") << sample << "ENG" << "Later" << none;
  QTest::newRow("empty file") << QString() << "ENG" << "Spaced" << none;
  // A header without its closing bracket opens no section, so the key under it belongs nowhere.
  QTest::newRow("header without bracket") << QStringLiteral("[ENG\nKey=v\n") << "ENG" << "Key" << none;
}

void IniFileTest::followsTheProfileReaderRules() {
  QFETCH(QString, file);
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(QString, expected);
  QCOMPARE(ProfileDocument::Parse(file).Value(section, key, QStringLiteral("<default>")), expected);
}

void IniFileTest::cutsLongValuesWithoutSplittingACharacter() {
  // 400 is well past the limit, so the value must come back as exactly kProfileValueLimit letters.
  const QString longAscii(400, QLatin1Char('x'));
  ProfileDocument doc = ProfileDocument::Parse(QStringLiteral("[S]\nK=") + longAscii);
  QCOMPARE(doc.Value(u"S", u"K", QString()), QString(kProfileValueLimit, QLatin1Char('x')));

  // 254 letters and then a character outside the basic plane: its two halves
  // would straddle the limit, so the whole character goes.
  const QString emoji = QString::fromUcs4(U"\U0001F5B4");
  // The z after the emoji is beyond the limit too, so only the 254 letters remain; keeping one
  // half of the surrogate pair would leave an unpaired unit at the end.
  doc = ProfileDocument::Parse(QStringLiteral("[S]\nK=") + QString(254, QLatin1Char('y')) + emoji + QStringLiteral("z"));
  const QString cut = doc.Value(u"S", u"K", QString());
  QCOMPARE(cut, QString(254, QLatin1Char('y')));
}

void IniFileTest::brokenFilesReadAsAbsent() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // QVERIFY inside the lambda returns only from the lambda, so a failed open records the failure
  // while the caller goes on.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  QByteArray garbage;
  // 131 is odd, so (i * 131 + 7) modulo 256 visits every byte value once in each run of 256,
  // including bytes that are invalid in UTF-8.
  for (int i = 0; i < 4096; ++i) garbage.append(char((i * 131 + 7) & 0xFF));
  write(QStringLiteral("garbage.ini"), garbage);
  // 2 << 20 is 2 MiB of blanks after a valid key, so only the size of the file can make Key
  // unreadable.
  write(QStringLiteral("huge.ini"), "[ENG]\nKey=v\n" + QByteArray(2 << 20, ' '));
  // Fifteen bytes: a UTF-16 little-endian mark, six full units, then a lone K, so the text ends
  // with half a unit.
  write(QStringLiteral("odd-utf16.ini"), QByteArray("\xFF\xFE[\0E\0N\0G\0]\0\n\0K", 15));
  // A folder named like an ini file, and missing.ini, which is never written, cover paths that
  // cannot be read as files.
  QDir(dir.path()).mkdir(QStringLiteral("folder.ini"));

  for (const char* name : {"garbage.ini", "huge.ini", "odd-utf16.ini", "folder.ini", "missing.ini"}) {
    const ProfileDocument doc = ReadProfileFile(dir.filePath(QString::fromLatin1(name)), "CP932");
    // Each of the five must give the default, exactly as a file without the key would.
    QCOMPARE(doc.Value(u"ENG", u"Key", QStringLiteral("default")), QStringLiteral("default"));
  }
  // The size limit is not a blanket refusal: the same content in a small file reads.
  write(QStringLiteral("small.ini"), "[ENG]\nKey=v\n");
  QCOMPARE(ReadProfileFile(dir.filePath(QStringLiteral("small.ini")), "CP1252").Value(u"ENG", u"Key", QString()),
           QStringLiteral("v"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; nothing here needs widgets.
QTEST_GUILESS_MAIN(IniFileTest)
#include "IniFileTest.moc"
