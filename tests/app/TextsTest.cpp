// Language choice, the texts with their defaults, the shipped translations, the
// caption joins of each language and Qt's own catalogues.
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QTemporaryDir>
#include <QtTest>

#include "app/platform/UserLocale.h"
#include "app/texts/QtTranslations.h"
#include "app/texts/TextTable.h"
#include "app/window/Captions.h"
#include "platform/LanguageCode.h"
#include "platform/ProfileReader.h"

using namespace duomark;
using namespace duomark::app;

namespace {

// A failed QVERIFY here returns only from this helper; the calling test goes on, and its later
// comparisons fail instead. The file is flushed and closed when f is destroyed, before LoadTexts
// reads it.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

class TextsTest : public QObject {
  Q_OBJECT

 private slots:
  void localeIdentifierChoosesTheSection_data();
  void localeIdentifierChoosesTheSection();
  void noFilesGiveEveryDefault();
  void partialSectionsAndEmptyValues();
  void legacyFilesUseTheLanguagesCodePage();
  void shippedTranslationsAreComplete();
  void defaultCaptions();
  void captionsJoinAsEachLanguageWrites_data();
  void captionsJoinAsEachLanguageWrites();
  void qtCataloguesFollowTheLanguage_data();
  void qtCataloguesFollowTheLanguage();
  void qtCataloguesBesideTheProgramComeFirst();
};

// Each row pairs a locale name with the section code it must choose; the ENG rows show that a
// language without a section of its own, and the C locale, fall back to ENG.
void TextsTest::localeIdentifierChoosesTheSection_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("code");
  // Chinese goes by its script, every other language by the language alone.
  for (const char* name : {"zh_TW", "zh_HK", "zh_MO", "zh_Hant_CN"}) QTest::newRow(name) << name << "CHT";
  for (const char* name : {"zh_CN", "zh_SG", "zh_Hans_HK"}) QTest::newRow(name) << name << "CHS";
  for (const char* name : {"de_DE", "de_CH", "de_AT", "de_BE"}) QTest::newRow(name) << name << "DEU";
  for (const char* name : {"fr_FR", "fr_CA", "fr_BE", "fr_SN"}) QTest::newRow(name) << name << "FRN";
  QTest::newRow("ja_JP") << "ja_JP" << "JPN";
  for (const char* name : {"en_US", "en_GB", "nl_NL", "ko_KR", "C"}) QTest::newRow(name) << name << "ENG";
}

void TextsTest::localeIdentifierChoosesTheSection() {
  QFETCH(QString, locale);
  QFETCH(QString, code);
  const QLocale parsed(locale);
  // Guards against Qt turning an unknown name into some other locale, which would make the code
  // comparison test nothing.
  QCOMPARE(parsed.name().left(2), locale.left(2));  // Qt knows the locale
  // Converted first to the numeric identifier, the form LoadTexts takes, and only then to the
  // section code.
  QCOMPARE(QString::fromLatin1(platform::LanguageCodeFor(LocaleIdentifierFor(parsed))), code);
}

void TextsTest::noFilesGiveEveryDefault() {
  QTemporaryDir empty;
  // A folder with neither file: every field must equal the default-constructed Texts.
  const Texts table = LoadTexts(empty.path(), 1031);
  const Texts defaults;
  // The comparison goes through each member pointer in kTextKeys, so a key added to that table is
  // covered without changing this test.
  for (const TextKey& entry : kTextKeys) QCOMPARE(table.*entry.field, defaults.*entry.field);
  QCOMPARE(ToQString(table.CannotRebuild),
           QStringLiteral("Attention! There should be two disks with at least one RAID1 disk for Rebuild Mode."));
  QCOMPARE(ToQString(table.szRebuilding), QStringLiteral("Rebuilding"));
}

void TextsTest::partialSectionsAndEmptyValues() {
  QTemporaryDir dir;
  // Messages in UTF-16 with a byte order mark, captions in UTF-8 without one.
  const QString messages = QStringLiteral("[DEU]\r\nHotSwapMsg=Achtung! Wechsel.\r\nWarningMsg=\r\n[ENG]\r\nHotSwapMsg=eng\r\n");
  // FF FE marks little-endian UTF-16; the string's own UTF-16 units follow, two bytes each.
  QByteArray utf16("\xFF\xFE", 2);
  utf16.append(reinterpret_cast<const char*>(messages.utf16()), messages.size() * 2);
  WriteFile(dir.filePath(QStringLiteral("Language.ini")), utf16);
  // A lower-case section name and key still match the DEU section and szDelete, so lookup ignores
  // case.
  WriteFile(dir.filePath(QStringLiteral("GUI.ini")), "[deu]\nszdelete=L\xC3\xB6schen\nszRefresh=\n");

  const Texts table = LoadTexts(dir.path(), 1031);
  QCOMPARE(ToQString(table.HotSwapMsg), QStringLiteral("Achtung! Wechsel."));
  // A key present with an empty value stays empty rather than taking the default; keys absent from
  // the section fall back to defaults, as the next checks show.
  QCOMPARE(ToQString(table.WarningMsg), QString());
  QCOMPARE(ToQString(table.szDelete), QStringLiteral("Löschen"));
  QCOMPARE(ToQString(table.szRefresh), QString());
  QCOMPARE(ToQString(table.DegradeMsg), QStringLiteral("Attention! RAID 1 Degrade Mode!"));
  QCOMPARE(ToQString(table.szDisk), QStringLiteral("Disk"));
  // A message key in GUI.ini or a caption key in Language.ini is not looked at.
  WriteFile(dir.filePath(QStringLiteral("GUI.ini")), "[DEU]\nHotSwapMsg=wrong file\n");
  QCOMPARE(ToQString(LoadTexts(dir.path(), 1031).HotSwapMsg), QStringLiteral("Achtung! Wechsel."));

  // German (Switzerland) reads the German section, Dutch the ENG section.
  QCOMPARE(ToQString(LoadTexts(dir.path(), 2055).HotSwapMsg), QStringLiteral("Achtung! Wechsel."));
  const Texts dutch = LoadTexts(dir.path(), 1043);
  QCOMPARE(ToQString(dutch.HotSwapMsg), QStringLiteral("eng"));
  QCOMPARE(ToQString(dutch.WarningMsg), QStringLiteral("Warning"));
}

void TextsTest::legacyFilesUseTheLanguagesCodePage() {
  QTemporaryDir dir;
  // Shift-JIS: "削除" is 8D ED 8F 9C; "ソ" ends in a backslash byte.
  WriteFile(dir.filePath(QStringLiteral("GUI.ini")), "[JPN]\r\nszDelete=\x8D\xED\x8F\x9C\r\nszDevice=\x83\x5C\r\n");
  // With no byte order mark, the file is decoded in the code page of 1041; the second key checks
  // that a trail byte equal to a backslash survives as part of its character.
  const Texts table = LoadTexts(dir.path(), 1041);
  QCOMPARE(ToQString(table.szDelete), QStringLiteral("削除"));
  QCOMPARE(ToQString(table.szDevice), QStringLiteral("ソ"));
}

void TextsTest::shippedTranslationsAreComplete() {
  const QDir dir(QStringLiteral(DUOMARK_TRANSLATIONS_DIR));
  for (const char* code : {"CHT", "CHS", "JPN", "DEU", "FRN"}) {
    for (const char* file : {"Language.ini", "GUI.ini"}) {
      // Each file is read with its language's legacy code page, as LoadTexts would, so a file
      // saved in another encoding shows up as replacement characters.
      const platform::ProfileDocument doc = platform::ReadProfileFile(
          dir.filePath(QString::fromLatin1(file)).toStdString(), platform::LegacyCodePageFor(code));
      // Each key belongs to one file; keys of the other file are skipped, so messages are sought
      // only in Language.ini and captions only in GUI.ini.
      const TextFile kind = QLatin1String(file) == QLatin1String("Language.ini") ? TextFile::Messages : TextFile::Captions;
      for (const TextKey& entry : kTextKeys) {
        if (entry.file != kind) continue;
        const QString where = QString::fromLatin1(code) + u' ' + QString::fromLatin1(entry.key);
        // The sentinel default tells a missing key from one that is present but empty; the check
        // below fails on both.
        const std::u16string value = doc.Value(platform::FromUtf8(code), platform::FromUtf8(entry.key), u"<missing>");
        QVERIFY2(value != u"<missing>" && !value.empty(), qPrintable(where));
        // U+FFFD is what decoding puts in for bytes it cannot map, so any one of them means the
        // file is not in the expected code page.
        QVERIFY2(value.find(u'\uFFFD') == std::u16string::npos, qPrintable(where));
      }
    }
  }
  // Spot checks that the right language lands in the right section.
  const Texts german = LoadTexts(dir.path(), 1031);
  // The shipped German text is lower-case, unlike the one written in
  // partialSectionsAndEmptyValues, so this value can only have come from the shipped file.
  QCOMPARE(ToQString(german.szDelete), QStringLiteral("löschen"));
  QCOMPARE(ToQString(LoadTexts(dir.path(), 1028).szDelete), QStringLiteral("刪除"));
  QCOMPARE(ToQString(LoadTexts(dir.path(), 2052).szDelete), QStringLiteral("删除"));
  QCOMPARE(ToQString(LoadTexts(dir.path(), 1041).szDelete), QStringLiteral("削除"));
  QCOMPARE(ToQString(LoadTexts(dir.path(), 1036).szDelete), QStringLiteral("Supprimer"));
  QCOMPARE(ToQString(LoadTexts(dir.path(), 1033).szDelete), QStringLiteral("Delete"));
}

void TextsTest::defaultCaptions() {
  QTemporaryDir empty;
  // The same locale chooses the texts and is passed again to AssignCaptions. The expected list
  // shows one text feeding several captions: "Delete" on three buttons, "Rebuild==>" on a button
  // and an indicator.
  const Captions c = AssignCaptions(LoadTexts(empty.path(), 1033), 1033);
  const QStringList got = {c.refreshButton,           c.configurationPage,       c.rebuildPage,
                           c.modeChoiceGroup,         c.applyButton,             c.deleteArrayButton,
                           c.disk1DeleteButton,       c.disk2DeleteButton,       c.raidStatusLabel,
                           c.diskInformationLabel,    c.disk1NameLabel,          c.disk2NameLabel,
                           c.rebuildDisk1Label,       c.rebuildDisk2Label,       c.diskSerialLabel,
                           c.diskModeLabel,           c.diskSizeLabel,           c.progressLabel,
                           c.rebuild1To2Button,       c.rebuild2To1Button,       c.rebuilding1To2Indicator,
                           c.rebuilding2To1Indicator, c.over2TBCheck};
  const QStringList expected = {"Refresh",           "Configuration",       "Rebuild",
                                "RAID Configuration", "Create RAID / Apply", "Delete",
                                "Delete",            "Delete",              "RAID Status",
                                "Disk Information",  "Disk1",               "Disk2",
                                "Disk1",             "Disk2",               "SN:",
                                "Mode:",             "Phy. Size",           "Rebuild Percentage",
                                "Rebuild==>",        "<==Rebuild",          "Rebuild==>",
                                "<==Rebuild",        "Over 2TB"};
  // A QStringList comparison also checks order, so two swapped captions fail here.
  QCOMPARE(got, expected);
}

void TextsTest::captionsJoinAsEachLanguageWrites_data() {
  QTest::addColumn<int>("locale");
  QTest::addColumn<QString>("modeGroup");
  QTest::addColumn<QString>("deleteButtons");
  QTest::addColumn<QString>("progress");
  // The shipped translations, so that a separator of a translation's own counts too.
  QTest::newRow("1033 English") << 1033 << "RAID Configuration" << "Delete" << "Rebuild Percentage";
  QTest::newRow("1043 Dutch") << 1043 << "RAID Configuration" << "Delete" << "Rebuild Percentage";
  // The German rows join "RAID" with a hyphen in one caption and a space in another, and the
  // delete buttons gain "RAID" where English has plain "Delete", so each language's own way of
  // joining is checked.
  QTest::newRow("1031 German") << 1031 << "RAID-Konfiguration" << "RAID löschen" << "Wiederaufbau (Prozent)";
  QTest::newRow("2055 German, Switzerland")
      << 2055 << "RAID-Konfiguration" << "RAID löschen" << "Wiederaufbau (Prozent)";
  QTest::newRow("3084 French, Canada")
      << 3084 << "Configuration RAID" << "Supprimer" << "Reconstruire : avancement";
  QTest::newRow("1028 Chinese, Taiwan") << 1028 << "RAID 設定" << "刪除" << "重建進度";
  QTest::newRow("4100 Chinese, Singapore") << 4100 << "RAID 配置" << "删除" << "重建进度";
  QTest::newRow("1041 Japanese") << 1041 << "RAID 構成" << "削除" << "再構築進捗率";
}

void TextsTest::captionsJoinAsEachLanguageWrites() {
  QFETCH(int, locale);
  QFETCH(QString, modeGroup);
  QFETCH(QString, deleteButtons);
  QFETCH(QString, progress);
  // The shipped translations, with the row's locale passed twice: once to choose the texts, once
  // to choose how the captions are put together.
  const Captions c = AssignCaptions(LoadTexts(QStringLiteral(DUOMARK_TRANSLATIONS_DIR), locale), locale);
  QCOMPARE(c.modeChoiceGroup, modeGroup);
  QCOMPARE(QStringList({c.deleteArrayButton, c.disk1DeleteButton, c.disk2DeleteButton}),
           QStringList({deleteButtons, deleteButtons, deleteButtons}));
  QCOMPARE(c.progressLabel, progress);
}

void TextsTest::qtCataloguesFollowTheLanguage_data() {
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("yes");
  QTest::addColumn<QString>("save");
  QTest::newRow("DEU") << "DEU" << "&Ja" << "Speichern";
  QTest::newRow("FRN") << "FRN" << "&Oui" << "Enregistrer";
  QTest::newRow("JPN") << "JPN" << "はい(&Y)" << "保存";
  QTest::newRow("CHS") << "CHS" << "是(&Y)" << "保存";
  QTest::newRow("CHT") << "CHT" << "是(&Y)" << "儲存";
  QTest::newRow("ENG") << "ENG" << "&Yes" << "Save";
}

void TextsTest::qtCataloguesFollowTheLanguage() {
  QFETCH(QString, code);
  QFETCH(QString, yes);
  QFETCH(QString, save);
  QTranslator translator;
  const bool loaded = LoadQtTranslation(translator, code.toStdString(), QtTranslationFolders());
  // Only ENG loads no catalogue, since Qt's own strings are English already; every other code must
  // find one.
  QVERIFY2(loaded == (code != QLatin1String("ENG")),
           "Qt's catalogues are missing: scripts/deps.sh installs them (qt6-translations-l10n)");
  // Installing a translator that holds nothing reports failure, so the result must match whether a
  // catalogue was loaded.
  QVERIFY(QCoreApplication::installTranslator(&translator) == loaded);
  // The translator stays installed until it is destroyed at the end of the row; the QPlatformTheme
  // context holds the standard button texts.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), yes);
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), save);
}

void TextsTest::qtCataloguesBesideTheProgramComeFirst() {
  // As windeployqt lays them out: qt_<lang>.qm in a folder of the program's. The
  // French catalogue under the German name shows which one was read.
  QTemporaryDir beside;
  const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  QVERIFY(QFile::copy(system + QStringLiteral("/qtbase_fr.qm"), beside.filePath(QStringLiteral("qt_de.qm"))));
  QTranslator translator;
  QVERIFY(LoadQtTranslation(translator, "DEU", {beside.path(), system}));
  QCOMPARE(translator.translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
  // A folder without the language's catalogue is passed over.
  QTranslator japanese;
  // The folder beside the program has no Japanese catalogue, so the system folder, second in the
  // list, supplies it.
  QVERIFY(LoadQtTranslation(japanese, "JPN", {beside.path(), system}));
  QCOMPARE(japanese.translate("QPlatformTheme", "&Yes"), QStringLiteral("はい(&Y)"));
  QTranslator none;
  // With only that folder searched, Japanese is not found: the call returns false and the
  // translator stays empty.
  QVERIFY(!LoadQtTranslation(none, "JPN", {beside.path()}));
  QVERIFY(none.isEmpty());
}

// No widgets are made here, so a core application is enough for installTranslator and translate.
QTEST_GUILESS_MAIN(TextsTest)
#include "TextsTest.moc"
