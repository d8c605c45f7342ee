#include "app/window/WindowQuestions.h"

#include "model/DeviceRecord.h"

namespace duomark::app {

namespace {

// The window's own name of a disk: "Disk1", as the disk panels are titled.
std::string DiskName(const Texts& texts, int port) { return texts.szDisk + std::to_string(port + 1); }

std::string ModeName(const Texts& texts, int mode) {
  return mode == kModeNotConfigured ? texts.szNotConfig : std::string(RaidModeName(mode));
}

}  // namespace

QString ChangeLine(const PlannedChange& change, const Texts& texts) {
  std::string line;
  switch (change.kind) {
    case PlannedChange::Kind::Apply: {
      // JBOD without the Over 2TB option leaves both disks unconfigured.
      const bool blank = change.newMode == kModeJbod && !change.over2TB;
      line = FillInText(texts.ChangeMode, {change.serial, ModeName(texts, change.currentMode),
                                           blank ? texts.szNotConfig : ModeName(texts, change.newMode)});
      break;
    }
    case PlannedChange::Kind::DeleteArray:
      line = FillInText(texts.ChangeMode,
                        {change.serial, ModeName(texts, change.currentMode), texts.szNotConfig});
      break;
    case PlannedChange::Kind::DeleteDisk:
      line = FillInText(texts.ChangeDeleteDisk, {change.serial, DiskName(texts, change.port)});
      break;
    case PlannedChange::Kind::Rebuild:
      line = FillInText(texts.ChangeRebuild,
                        {change.serial, DiskName(texts, change.port), DiskName(texts, 1 - change.port)});
      break;
  }
  // A mode word that ends in a full stop ("Not Config.") ends the sentence too.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "..") == 0) line.pop_back();
  std::string lost;
  for (int port : {0, 1}) {
    if (!change.dataLost[static_cast<std::size_t>(port)]) continue;
    lost += (lost.empty() ? "" : ", ") + DiskName(texts, port);
  }
  line += ' ';
  line += lost.empty() ? texts.ChangeNoDataLost : FillInText(texts.ChangeDataLost, {lost});
  return ToQString(line);
}

bool WindowQuestions::Ask(const std::string& text) {
  QuestionDetails details;
  if (change_) {
    details.informative = ChangeLine(*change_, texts_);
    // Every operation's Yes rewrites the enclosure's configuration, and most lose data:
    // Return alone never says Yes to one.
    details.defaultNo = true;
  }
  asking_ = true;
  const bool yes = prompter_.Ask(owner_, ToQString(texts_.WarningMsg), ToQString(text), details);
  asking_ = false;
  if (yes && onFirstYes_) std::exchange(onFirstYes_, nullptr)();
  return yes;
}

}  // namespace duomark::app
