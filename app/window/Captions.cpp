/*
 * Turns the loaded texts into the window's captions and puts them on its controls. AssignCaptions
 * builds a Captions value from Texts and the locale's language code and touches no widget.
 * ApplyCaptions then writes that value onto the Ui::MainWindow controls. Several captions are made
 * from more than one text, in a word order that depends on the language.
 */
#include "app/window/Captions.h"

#include <string_view>

#include "platform/LanguageCode.h"
#include "ui_MainWindow.h"

namespace duomark::app {

namespace {

// Scripts written without blanks between words.
bool WrittenWithoutBlanks(QChar c) {
  // Han, Hiragana and Katakana count as written without blanks; every other script is treated as
  // separating its words.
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
  // When either part is empty, the parts are simply concatenated and no blank is added.
  if (first.isEmpty() || second.isEmpty()) return first + second;
  const QChar last = first.back();
  const QChar next = second.front();
  // A blank goes in only when both facing characters are letters or digits of word-separating
  // scripts: "Rebuild" and "Percentage" give "Rebuild Percentage", while a first text that ends in
  // a Han character is joined directly.
  const bool runTogether = last.isLetterOrNumber() && next.isLetterOrNumber() && !WrittenWithoutBlanks(last) &&
                           !WrittenWithoutBlanks(next);
  return runTogether ? first + u' ' + second : first + second;
}

}  // namespace

Captions AssignCaptions(const Texts& texts, int localeIdentifier) {
  // Only "DEU" and "FRN" change the word order; every other code gets the "RAID " prefix form.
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
    // All three delete buttons share one text.
    c.deleteArrayButton = c.disk1DeleteButton = c.disk2DeleteButton = ToQString(texts.szDelete);
  }
  c.raidStatusLabel = ToQString(texts.szRAIDStatus);
  c.diskInformationLabel = ToQString(texts.szDiskInformation);
  // The digit is appended with no blank, so "Disk" gives "Disk1" unless the translated text
  // already ends with a separator.
  c.disk1NameLabel = ToQString(texts.szDisk) + QStringLiteral("1");
  c.disk2NameLabel = ToQString(texts.szDisk) + QStringLiteral("2");
  // The labels on the rebuild page repeat the disk names from the information page.
  c.rebuildDisk1Label = c.disk1NameLabel;
  c.rebuildDisk2Label = c.disk2NameLabel;
  c.diskSerialLabel = ToQString(texts.szSN);
  c.diskModeLabel = ToQString(texts.szMode);
  c.diskSizeLabel = ToQString(texts.szPhySize);
  c.progressLabel = JoinWords(ToQString(texts.szRebuild), ToQString(texts.szPercentage));
  // The arrows are attached with no blank, and they point the way the copy goes: "Rebuild==>"
  // copies disk 1 to disk 2.
  c.rebuild1To2Button = ToQString(texts.szRebuild) + QStringLiteral("==>");
  c.rebuild2To1Button = QStringLiteral("<==") + ToQString(texts.szRebuild);
  // While a rebuild runs, each indicator shows the same text as the button for that direction.
  c.rebuilding1To2Indicator = c.rebuild1To2Button;
  c.rebuilding2To1Indicator = c.rebuild2To1Button;
  c.over2TBCheck = ToQString(texts.szOver2TB);
  return c;
}

void ApplyCaptions(const Captions& c, Ui::MainWindow& u) {
  // These value labels get no caption and are emptied here.
  for (QLabel* label : {u.disk1ModelEditLabel, u.disk1SerialEditLabel, u.disk1SizeEditLabel, u.disk2ModelEditLabel,
                        u.disk2SerialEditLabel, u.disk2SizeEditLabel, u.progressEditLabel}) {
    label->clear();
  }
  u.refreshButton->setText(c.refreshButton);
  // Each tab is found with indexOf, so its caption does not depend on where the page sits in the
  // tab order.
  u.pages->setTabText(u.pages->indexOf(u.configurationPage), c.configurationPage);
  u.pages->setTabText(u.pages->indexOf(u.rebuildPage), c.rebuildPage);
  u.modeChoiceGroup->setTitle(c.modeChoiceGroup);
  u.applyButton->setText(c.applyButton);
  u.deleteArrayButton->setText(c.deleteArrayButton);
  u.disk1DeleteButton->setText(c.disk1DeleteButton);
  u.disk2DeleteButton->setText(c.disk2DeleteButton);
  u.raidStatusLabel->setText(c.raidStatusLabel);
  u.diskInformationLabel->setText(c.diskInformationLabel);
  u.disk1NameLabel->setText(c.disk1NameLabel);
  u.disk2NameLabel->setText(c.disk2NameLabel);
  u.rebuildDisk1Label->setText(c.rebuildDisk1Label);
  u.rebuildDisk2Label->setText(c.rebuildDisk2Label);
  // Both disks share one caption for each field.
  u.disk1SerialLabel->setText(c.diskSerialLabel);
  u.disk2SerialLabel->setText(c.diskSerialLabel);
  u.disk1ModeLabel->setText(c.diskModeLabel);
  u.disk2ModeLabel->setText(c.diskModeLabel);
  u.disk1SizeLabel->setText(c.diskSizeLabel);
  u.disk2SizeLabel->setText(c.diskSizeLabel);
  u.progressLabel->setText(c.progressLabel);
  // The label grows with its text, leaving its place where it is.
  u.progressLabel->adjustSize();
  u.rebuild1To2Button->setText(c.rebuild1To2Button);
  u.rebuild2To1Button->setText(c.rebuild2To1Button);
  u.rebuilding1To2Indicator->setText(c.rebuilding1To2Indicator);
  u.rebuilding2To1Indicator->setText(c.rebuilding2To1Indicator);
  u.over2TBCheck->setText(c.over2TBCheck);
}

}  // namespace duomark::app
