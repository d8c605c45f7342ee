#include "app/window/Captions.h"

namespace duomark::app {

Captions AssignCaptions(const TextTable& t, int localeIdentifier) {
  using K = TextKey;
  Captions c;
  c.RefreshBtn = t[K::szRefresh];
  c.TabSheet1 = t[K::szConfiguration];
  c.TabSheet2 = t[K::szRebuild];
  c.RadioGroup1 = QStringLiteral("RAID ") + t[K::szConfiguration];
  c.ConfirmBtn = t[K::szCreate];
  if (localeIdentifier == kLocaleGermanGermany) {
    // The German word is too long for the narrow disk buttons, so it goes below "RAID".
    c.ClearBtn = QStringLiteral("RAID ") + t[K::szDelete];
    c.ClearDisk1Btn = QStringLiteral("RAID\n") + t[K::szDelete];
    c.ClearDisk2Btn = QStringLiteral("RAID\n") + t[K::szDelete];
  } else {
    c.ClearBtn = c.ClearDisk1Btn = c.ClearDisk2Btn = t[K::szDelete];
  }
  c.RaidStatusLabel = t[K::szRAIDStatus];
  c.DiskInfoLabel = t[K::szDiskInformation];
  c.Disk0NameLabel = t[K::szDisk] + QStringLiteral("1");
  c.Disk1NameLabel = t[K::szDisk] + QStringLiteral("2");
  c.PortALabel = c.Disk0NameLabel;
  c.PortBLabel = c.Disk1NameLabel;
  c.DiskSNLabel = t[K::szSN];
  c.DiskModeLabel = t[K::szMode];
  c.DiskSizeLabel = t[K::szPhySize];
  c.ProgressLabel = t[K::szRebuild] + t[K::szPercentage];
  c.AtoBBtn = t[K::szRebuild] + QStringLiteral("==>");
  c.BtoABtn = QStringLiteral("<==") + t[K::szRebuild];
  c.A2BPanel = c.AtoBBtn;
  c.B2APanel = c.BtoABtn;
  c.Over2TBChk = t[K::szOver2TB];
  return c;
}

}  // namespace duomark::app
