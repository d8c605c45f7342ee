#include "app/window/Captions.h"

namespace duomark::app {

Captions AssignCaptions(const Texts& texts, int localeIdentifier) {
  Captions c;
  c.RefreshBtn = ToQString(texts.szRefresh);
  c.TabSheet1 = ToQString(texts.szConfiguration);
  c.TabSheet2 = ToQString(texts.szRebuild);
  c.RadioGroup1 = QStringLiteral("RAID ") + ToQString(texts.szConfiguration);
  c.ConfirmBtn = ToQString(texts.szCreate);
  if (localeIdentifier == kLocaleGermanGermany) {
    // The German word is too long for the narrow disk buttons, so it goes below "RAID".
    c.ClearBtn = QStringLiteral("RAID ") + ToQString(texts.szDelete);
    c.ClearDisk1Btn = QStringLiteral("RAID\n") + ToQString(texts.szDelete);
    c.ClearDisk2Btn = QStringLiteral("RAID\n") + ToQString(texts.szDelete);
  } else {
    c.ClearBtn = c.ClearDisk1Btn = c.ClearDisk2Btn = ToQString(texts.szDelete);
  }
  c.RaidStatusLabel = ToQString(texts.szRAIDStatus);
  c.DiskInfoLabel = ToQString(texts.szDiskInformation);
  c.Disk0NameLabel = ToQString(texts.szDisk) + QStringLiteral("1");
  c.Disk1NameLabel = ToQString(texts.szDisk) + QStringLiteral("2");
  c.PortALabel = c.Disk0NameLabel;
  c.PortBLabel = c.Disk1NameLabel;
  c.DiskSNLabel = ToQString(texts.szSN);
  c.DiskModeLabel = ToQString(texts.szMode);
  c.DiskSizeLabel = ToQString(texts.szPhySize);
  c.ProgressLabel = ToQString(texts.szRebuild) + ToQString(texts.szPercentage);
  c.AtoBBtn = ToQString(texts.szRebuild) + QStringLiteral("==>");
  c.BtoABtn = QStringLiteral("<==") + ToQString(texts.szRebuild);
  c.A2BPanel = c.AtoBBtn;
  c.B2APanel = c.BtoABtn;
  c.Over2TBChk = ToQString(texts.szOver2TB);
  return c;
}

}  // namespace duomark::app
