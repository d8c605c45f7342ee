// Which text each localised control of the main window shows. Computed as plain
// data so the joins (no blank between joined texts) can be checked directly.
#pragma once

#include <QString>

#include "app/texts/TextTable.h"

namespace duomark::app {

inline constexpr int kLocaleGermanGermany = 1031;

struct Captions {
  QString RefreshBtn;
  QString TabSheet1;
  QString TabSheet2;
  QString RadioGroup1;
  QString ConfirmBtn;
  QString ClearBtn;
  QString ClearDisk1Btn;
  QString ClearDisk2Btn;
  QString RaidStatusLabel;
  QString DiskInfoLabel;
  QString Disk0NameLabel;
  QString Disk1NameLabel;
  QString PortALabel;
  QString PortBLabel;
  QString DiskSNLabel;    // Disk0SNLabel and Disk1SNLabel
  QString DiskModeLabel;  // Disk0ModeLabel and Disk1ModeLabel
  QString DiskSizeLabel;  // Disk0SizeLabel and Disk1SizeLabel
  QString ProgressLabel;
  QString AtoBBtn;
  QString BtoABtn;
  QString A2BPanel;
  QString B2APanel;
  QString Over2TBChk;
};

Captions AssignCaptions(const Texts& texts, int localeIdentifier);

}  // namespace duomark::app
