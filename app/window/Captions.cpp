#include "app/window/Captions.h"

namespace duomark::app {

Captions AssignCaptions(const Texts& texts, int localeIdentifier) {
  Captions c;
  c.refreshButton = ToQString(texts.szRefresh);
  c.configurationPage = ToQString(texts.szConfiguration);
  c.rebuildPage = ToQString(texts.szRebuild);
  c.modeChoiceGroup = QStringLiteral("RAID ") + ToQString(texts.szConfiguration);
  c.applyButton = ToQString(texts.szCreate);
  if (localeIdentifier == kLocaleGermanGermany) {
    // The German word is too long for the narrow disk buttons, so it goes below "RAID".
    c.deleteArrayButton = QStringLiteral("RAID ") + ToQString(texts.szDelete);
    c.disk1DeleteButton = QStringLiteral("RAID\n") + ToQString(texts.szDelete);
    c.disk2DeleteButton = QStringLiteral("RAID\n") + ToQString(texts.szDelete);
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
  c.progressLabel = ToQString(texts.szRebuild) + ToQString(texts.szPercentage);
  c.rebuild1To2Button = ToQString(texts.szRebuild) + QStringLiteral("==>");
  c.rebuild2To1Button = QStringLiteral("<==") + ToQString(texts.szRebuild);
  c.rebuilding1To2Indicator = c.rebuild1To2Button;
  c.rebuilding2To1Indicator = c.rebuild2To1Button;
  c.over2TBCheck = ToQString(texts.szOver2TB);
  return c;
}

}  // namespace duomark::app
