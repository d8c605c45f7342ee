// Which text each localised control of the main window shows. Computed as plain
// data so the joins can be checked directly: texts are joined without a blank, but
// for two words that would run together, and in each language's word order.
#pragma once

#include <QString>

#include "app/texts/TextTable.h"

namespace Ui {
class MainWindow;
}

namespace duomark::app {

struct Captions {
  QString refreshButton;
  QString configurationPage;
  QString rebuildPage;
  QString modeChoiceGroup;
  QString applyButton;
  QString deleteArrayButton;
  QString disk1DeleteButton;
  QString disk2DeleteButton;
  QString raidStatusLabel;
  QString diskInformationLabel;
  QString disk1NameLabel;
  QString disk2NameLabel;
  QString rebuildDisk1Label;
  QString rebuildDisk2Label;
  QString diskSerialLabel;  // disk1SerialLabel and disk2SerialLabel
  QString diskModeLabel;  // disk1ModeLabel and disk2ModeLabel
  QString diskSizeLabel;  // disk1SizeLabel and disk2SizeLabel
  QString progressLabel;
  QString rebuild1To2Button;
  QString rebuild2To1Button;
  QString rebuilding1To2Indicator;
  QString rebuilding2To1Indicator;
  QString over2TBCheck;
};

Captions AssignCaptions(const Texts& texts, int localeIdentifier);

// Puts the captions on the main window's controls. The labels the form attaches to
// its edits are blanked: separate labels beside the edits carry the captions.
void ApplyCaptions(const Captions& c, Ui::MainWindow& u);

}  // namespace duomark::app
