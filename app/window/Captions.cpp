#include "app/window/Captions.h"

#include <string_view>

#include "platform/LanguageCode.h"

namespace duomark::app {

namespace {

// Scripts written without blanks between words.
bool WrittenWithoutBlanks(QChar c) {
  switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
      return true;
    default:
      return false;
  }
}

// Two words joined as one text: a blank goes between them only where two words of
// a script that separates its words would otherwise run together ("Rebuild" and
// "Percentage"). A translation that wants its own separator starts with it.
QString JoinWords(const QString& first, const QString& second) {
  if (first.isEmpty() || second.isEmpty()) return first + second;
  const QChar last = first.back();
  const QChar next = second.front();
  const bool runTogether = last.isLetterOrNumber() && next.isLetterOrNumber() && !WrittenWithoutBlanks(last) &&
                           !WrittenWithoutBlanks(next);
  return runTogether ? first + u' ' + second : first + second;
}

}  // namespace

Captions AssignCaptions(const Texts& texts, int localeIdentifier) {
  const std::string_view language = platform::LanguageCodeFor(localeIdentifier);
  Captions c;
  c.refreshButton = ToQString(texts.szRefresh);
  c.configurationPage = ToQString(texts.szConfiguration);
  c.rebuildPage = ToQString(texts.szRebuild);
  // The word order of each language: "RAID-Konfiguration", "Configuration RAID".
  if (language == "DEU") {
    c.modeChoiceGroup = QStringLiteral("RAID-") + ToQString(texts.szConfiguration);
  } else if (language == "FRN") {
    c.modeChoiceGroup = ToQString(texts.szConfiguration) + QStringLiteral(" RAID");
  } else {
    c.modeChoiceGroup = QStringLiteral("RAID ") + ToQString(texts.szConfiguration);
  }
  c.applyButton = ToQString(texts.szCreate);
  if (language == "DEU") {
    // German says what is deleted: "RAID löschen", on one line.
    c.deleteArrayButton = c.disk1DeleteButton = c.disk2DeleteButton =
        QStringLiteral("RAID ") + ToQString(texts.szDelete);
  } else {
    c.deleteArrayButton = c.disk1DeleteButton = c.disk2DeleteButton = ToQString(texts.szDelete);
  }
  c.raidStatusLabel = ToQString(texts.szRAIDStatus);
  c.diskInformationLabel = ToQString(texts.szDiskInformation);
  c.disk1NameLabel = ToQString(texts.szDisk) + QStringLiteral("1");
  c.disk2NameLabel = ToQString(texts.szDisk) + QStringLiteral("2");
  c.rebuildDisk1Label = c.disk1NameLabel;
  c.rebuildDisk2Label = c.disk2NameLabel;
  c.diskSerialLabel = ToQString(texts.szSN);
  c.diskModeLabel = ToQString(texts.szMode);
  c.diskSizeLabel = ToQString(texts.szPhySize);
  c.progressLabel = JoinWords(ToQString(texts.szRebuild), ToQString(texts.szPercentage));
  c.rebuild1To2Button = ToQString(texts.szRebuild) + QStringLiteral("==>");
  c.rebuild2To1Button = QStringLiteral("<==") + ToQString(texts.szRebuild);
  c.rebuilding1To2Indicator = c.rebuild1To2Button;
  c.rebuilding2To1Indicator = c.rebuild2To1Button;
  c.over2TBCheck = ToQString(texts.szOver2TB);
  return c;
}

}  // namespace duomark::app
