// The user-facing texts, named by their INI keys, with their English defaults.
//
// The window fills one from Language.ini and GUI.ini; the command-line tool uses the
// defaults. The core only reads it, so both front ends show the same words.
#pragma once

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace duomark {

struct Texts {
  // Messages (Language.ini), in loading order.
  std::string CannotRebuild =
      "Attention! There should be two disks with at least one RAID1 disk for Rebuild Mode.";
  std::string ConfirmRAIDChange = "All Data on Disk will be lost. Proceed?";
  std::string CreateRaidFail = "Error! Could not create RAID.";
  std::string HotSwapMsg = "Attention! Hot Swap.";
  std::string DegradeMsg = "Attention! RAID 1 Degrade Mode!";
  std::string DeleteRaidFail = "Delete Raid Fail!";
  std::string RebuildFinished = "Rebuild Finished!";
  std::string OSNotSupport2TB = "Windows XP x32 not support more than 2TB HDD. Continue?";
  std::string WarningMsg = "Warning";
  std::string AtoBMsg =
      "Copy Data From Disk 1 to Disk 2. All Data on Disk 2 will be lost. Continue?";
  std::string BtoAMsg =
      "Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?";
  std::string RebuildStop = "Currently at Rebuilding State. Continue?";
  std::string FromBigToSmall = "From Large HDD to Small one, data may be losted. Continue?";
  // %1 the source disk, %2 the target disk, %3 the source's last-written time.
  std::string OlderSourceMsg =
      "By their time stamps, disk %1 holds older data than disk %2: it was last written on %3. Copying it "
      "replaces the newer data on disk %2. Continue?";
  // What the window tells while the bridge works: %1 a disk; in BusyCount %1 the
  // activity, %2 the commands sent and %3 the commands the operation sends.
  std::string BusyBridge = "Waiting for the bridge";
  std::string BusyQuerying = "Asking the bridge";
  std::string BusyReading = "Reading";
  std::string BusyReadingDisk = "Reading disk %1";
  std::string BusyWriting = "Writing";
  std::string BusyWritingDisk = "Writing disk %1";
  std::string BusyRestarting = "Restarting the enclosure";
  std::string BusyWaitingForLock = "Waiting for another program to finish with the enclosure";
  std::string BusyCount = "%1, %2 of %3";
  // %1 the source disk that came back, %2 the disk that ran on its own meanwhile.
  std::string ReturnedSourceMsg =
      "Disk %1 was away while disk %2 ran on its own: disk %2 holds the newer data. Copying disk %1 replaces "
      "it. Continue?";
  // Why an operation is not offered: %1 a disk or a mode, %2 a count; in
  // RefuseTargetTooSmall %1 the target, %2 its sectors, %3 the source, %4 the array's
  // sectors and %5 the sectors each member keeps for itself.
  std::string RefuseNoSuchMode = "There is no such RAID mode.";
  std::string RefuseJbodNeedsOver2TB = "JBOD is applied only with the Over 2TB option.";
  std::string RefuseDiskUnreadable = "Disk %1 could not be read; nothing was written.";
  std::string RefuseDisksTooSmall = "The disks are too small to hold a %1 volume.";
  std::string RefuseNeedsBothDisks = "%1 needs both disks; the enclosure has %2.";
  std::string RefuseNothingToDelete = "The enclosure holds no RAID information to delete.";
  std::string RefuseNoSuchDisk = "There is no disk %1.";
  std::string RefuseDiskAbsent = "Disk %1 is not present.";
  std::string RefuseDiskNotConfigured = "Disk %1 holds no RAID information.";
  std::string RefuseDiskDelete =
      "One disk's RAID information is deleted only from a degraded, broken or rebuilding array.";
  std::string RefuseRebuilding = "The enclosure is rebuilding already.";
  std::string RefuseHealthyMirror = "The RAID 1 is healthy; there is nothing to rebuild.";
  std::string RefuseSourceNotMirror = "Disk %1 holds no RAID 1 configuration to copy from.";
  std::string RefuseTargetTooSmall = "Disk %1 (%2 sectors) cannot hold the array on disk %3 (%4 sectors and %5 reserved).";
  // Why an operation wrote nothing although it was offered: %1 the enclosure's serial,
  // %2 who holds its lock (BusyAnotherProgram when unknown) or why it cannot be locked;
  // in ReadFailedUnderLock %1 the disk and %2 the serial.
  std::string BusyHeldBy = "Enclosure SN %1 is being changed by %2; nothing was written.";
  std::string BusyAnotherProgram = "another program";
  std::string BusyChangedSinceShown =
      "Enclosure SN %1 was changed by another program since it was shown; nothing was written.";
  std::string BusyChangedWhileWaiting =
      "Enclosure SN %1 was changed by another program while this one waited; nothing was written.";
  std::string LockUnusable = "Enclosure SN %1 cannot be locked for writing (%2); nothing was written.";
  std::string ReadFailedUnderLock =
      "Disk %1 of enclosure SN %2 could not be read before writing; nothing was written.";
  // The window's own: %1 an enclosure's serial (its list label in DegradeElsewhere); in the
  // Change texts, which tell a question's change, %2 and %3 modes or disks, in ChangeDataLost %1 the disks.
  std::string RestartNotBack = "Enclosure SN %1 did not come back from its restart. Choose an enclosure in the list.";
  std::string CloseWhenDone = "The window closes once the work is done.";
  std::string ChangeMode = "Enclosure SN %1: %2 -> %3.";
  std::string ChangeDeleteDisk = "Enclosure SN %1: the RAID information of %2 is deleted.";
  std::string ChangeRebuild = "Enclosure SN %1: %2 is copied onto %3.";
  std::string ChangeDataLost = "The data on %1 will be lost.";
  std::string ChangeNoDataLost = "No disk's data is lost.";
  std::string DegradeElsewhere = "Attention! RAID 1 of %1 is in Degrade Mode!";

  // Captions and status words (GUI.ini), in loading order.
  std::string szRefresh = "Refresh";
  std::string szConfiguration = "Configuration";
  std::string szRebuild = "Rebuild";
  std::string szCreate = "Create RAID / Apply";
  std::string szDelete = "Delete";
  std::string szRAIDStatus = "RAID Status";
  std::string szDiskInformation = "Disk Information";
  std::string szDisk = "Disk";
  std::string szSN = "SN:";
  std::string szMode = "Mode:";
  std::string szPhySize = "Phy. Size";
  std::string szDegrade = "Degrade";
  std::string szBroken = "Broken";
  std::string szNew = "New";
  std::string szOld = "Old";
  std::string szDevice = "Device";
  std::string szPercentage = "Percentage";
  std::string szTarget = "Target";
  std::string szSource = "Source";
  std::string szOver2TB = "Over 2TB";
  std::string szNotConfig = "Not Config.";
  std::string szRebuilding = "Rebuilding";
  // Names that assistive technology reads for controls without a caption of their own,
  // or whose caption does not say what they act on.
  std::string szClose = "Close";
  std::string szMinimise = "Minimise";
  std::string szConfigurationView = "Configuration view";
  std::string szInformationView = "Information view";
  std::string szModel = "Model";
  std::string szCapacity = "Capacity";
  std::string szDeleteRaid = "Delete RAID";
  std::string szDeleteRaidOf = "Delete RAID of %1";
  std::string szRebuildFrom = "Rebuild %2 from %1";
  std::string szRestarting = "Restarting";
};

enum class TextFile { Messages, Captions };  // Language.ini, GUI.ini

struct TextKey {
  const char* key;
  std::string Texts::*field;
  TextFile file;
};

// Every key in loading order: the 52 messages, then the 32 captions.
inline constexpr TextKey kTextKeys[] = {
    {"CannotRebuild", &Texts::CannotRebuild, TextFile::Messages},
    {"ConfirmRAIDChange", &Texts::ConfirmRAIDChange, TextFile::Messages},
    {"CreateRaidFail", &Texts::CreateRaidFail, TextFile::Messages},
    {"HotSwapMsg", &Texts::HotSwapMsg, TextFile::Messages},
    {"DegradeMsg", &Texts::DegradeMsg, TextFile::Messages},
    {"DeleteRaidFail", &Texts::DeleteRaidFail, TextFile::Messages},
    {"RebuildFinished", &Texts::RebuildFinished, TextFile::Messages},
    {"OSNotSupport2TB", &Texts::OSNotSupport2TB, TextFile::Messages},
    {"WarningMsg", &Texts::WarningMsg, TextFile::Messages},
    {"AtoBMsg", &Texts::AtoBMsg, TextFile::Messages},
    {"BtoAMsg", &Texts::BtoAMsg, TextFile::Messages},
    {"RebuildStop", &Texts::RebuildStop, TextFile::Messages},
    {"FromBigToSmall", &Texts::FromBigToSmall, TextFile::Messages},
    {"OlderSourceMsg", &Texts::OlderSourceMsg, TextFile::Messages},
    {"BusyBridge", &Texts::BusyBridge, TextFile::Messages},
    {"BusyQuerying", &Texts::BusyQuerying, TextFile::Messages},
    {"BusyReading", &Texts::BusyReading, TextFile::Messages},
    {"BusyReadingDisk", &Texts::BusyReadingDisk, TextFile::Messages},
    {"BusyWriting", &Texts::BusyWriting, TextFile::Messages},
    {"BusyWritingDisk", &Texts::BusyWritingDisk, TextFile::Messages},
    {"BusyRestarting", &Texts::BusyRestarting, TextFile::Messages},
    {"BusyWaitingForLock", &Texts::BusyWaitingForLock, TextFile::Messages},
    {"BusyCount", &Texts::BusyCount, TextFile::Messages},
    {"ReturnedSourceMsg", &Texts::ReturnedSourceMsg, TextFile::Messages},
    {"RefuseNoSuchMode", &Texts::RefuseNoSuchMode, TextFile::Messages},
    {"RefuseJbodNeedsOver2TB", &Texts::RefuseJbodNeedsOver2TB, TextFile::Messages},
    {"RefuseDiskUnreadable", &Texts::RefuseDiskUnreadable, TextFile::Messages},
    {"RefuseDisksTooSmall", &Texts::RefuseDisksTooSmall, TextFile::Messages},
    {"RefuseNeedsBothDisks", &Texts::RefuseNeedsBothDisks, TextFile::Messages},
    {"RefuseNothingToDelete", &Texts::RefuseNothingToDelete, TextFile::Messages},
    {"RefuseNoSuchDisk", &Texts::RefuseNoSuchDisk, TextFile::Messages},
    {"RefuseDiskAbsent", &Texts::RefuseDiskAbsent, TextFile::Messages},
    {"RefuseDiskNotConfigured", &Texts::RefuseDiskNotConfigured, TextFile::Messages},
    {"RefuseDiskDelete", &Texts::RefuseDiskDelete, TextFile::Messages},
    {"RefuseRebuilding", &Texts::RefuseRebuilding, TextFile::Messages},
    {"RefuseHealthyMirror", &Texts::RefuseHealthyMirror, TextFile::Messages},
    {"RefuseSourceNotMirror", &Texts::RefuseSourceNotMirror, TextFile::Messages},
    {"RefuseTargetTooSmall", &Texts::RefuseTargetTooSmall, TextFile::Messages},
    {"BusyHeldBy", &Texts::BusyHeldBy, TextFile::Messages},
    {"BusyAnotherProgram", &Texts::BusyAnotherProgram, TextFile::Messages},
    {"BusyChangedSinceShown", &Texts::BusyChangedSinceShown, TextFile::Messages},
    {"BusyChangedWhileWaiting", &Texts::BusyChangedWhileWaiting, TextFile::Messages},
    {"LockUnusable", &Texts::LockUnusable, TextFile::Messages},
    {"ReadFailedUnderLock", &Texts::ReadFailedUnderLock, TextFile::Messages},
    {"RestartNotBack", &Texts::RestartNotBack, TextFile::Messages},
    {"CloseWhenDone", &Texts::CloseWhenDone, TextFile::Messages},
    {"ChangeMode", &Texts::ChangeMode, TextFile::Messages},
    {"ChangeDeleteDisk", &Texts::ChangeDeleteDisk, TextFile::Messages},
    {"ChangeRebuild", &Texts::ChangeRebuild, TextFile::Messages},
    {"ChangeDataLost", &Texts::ChangeDataLost, TextFile::Messages},
    {"ChangeNoDataLost", &Texts::ChangeNoDataLost, TextFile::Messages},
    {"DegradeElsewhere", &Texts::DegradeElsewhere, TextFile::Messages},
    {"szRefresh", &Texts::szRefresh, TextFile::Captions},
    {"szConfiguration", &Texts::szConfiguration, TextFile::Captions},
    {"szRebuild", &Texts::szRebuild, TextFile::Captions},
    {"szCreate", &Texts::szCreate, TextFile::Captions},
    {"szDelete", &Texts::szDelete, TextFile::Captions},
    {"szRAIDStatus", &Texts::szRAIDStatus, TextFile::Captions},
    {"szDiskInformation", &Texts::szDiskInformation, TextFile::Captions},
    {"szDisk", &Texts::szDisk, TextFile::Captions},
    {"szSN", &Texts::szSN, TextFile::Captions},
    {"szMode", &Texts::szMode, TextFile::Captions},
    {"szPhySize", &Texts::szPhySize, TextFile::Captions},
    {"szDegrade", &Texts::szDegrade, TextFile::Captions},
    {"szBroken", &Texts::szBroken, TextFile::Captions},
    {"szNew", &Texts::szNew, TextFile::Captions},
    {"szOld", &Texts::szOld, TextFile::Captions},
    {"szDevice", &Texts::szDevice, TextFile::Captions},
    {"szPercentage", &Texts::szPercentage, TextFile::Captions},
    {"szTarget", &Texts::szTarget, TextFile::Captions},
    {"szSource", &Texts::szSource, TextFile::Captions},
    {"szOver2TB", &Texts::szOver2TB, TextFile::Captions},
    {"szNotConfig", &Texts::szNotConfig, TextFile::Captions},
    {"szRebuilding", &Texts::szRebuilding, TextFile::Captions},
    {"szClose", &Texts::szClose, TextFile::Captions},
    {"szMinimise", &Texts::szMinimise, TextFile::Captions},
    {"szConfigurationView", &Texts::szConfigurationView, TextFile::Captions},
    {"szInformationView", &Texts::szInformationView, TextFile::Captions},
    {"szModel", &Texts::szModel, TextFile::Captions},
    {"szCapacity", &Texts::szCapacity, TextFile::Captions},
    {"szDeleteRaid", &Texts::szDeleteRaid, TextFile::Captions},
    {"szDeleteRaidOf", &Texts::szDeleteRaidOf, TextFile::Captions},
    {"szRebuildFrom", &Texts::szRebuildFrom, TextFile::Captions},
    {"szRestarting", &Texts::szRestarting, TextFile::Captions},
};
inline constexpr int kTextKeyCount = static_cast<int>(std::size(kTextKeys));
static_assert(kTextKeyCount == 84);

// %1 to %9 of a translated text replaced in one pass, so that an argument holding
// "%2" stays as it is; a number without its argument stays as it is too.
inline std::string FillInText(std::string_view pattern, std::initializer_list<std::string> args) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && next >= '1' && next <= '9') {
      const auto index = static_cast<std::size_t>(next - '1');
      if (index >= args.size()) {
        text += pattern[i];
        continue;
      }
      text += *(args.begin() + index);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}
inline std::string FillInText(std::string_view pattern, const std::string& a1, const std::string& a2 = {},
                              const std::string& a3 = {}) {
  return FillInText(pattern, {a1, a2, a3});
}

// The entry named `key` (exact spelling), or null for an unknown key.
inline const std::string* FindText(const Texts& texts, std::string_view key) {
  for (const auto& entry : kTextKeys)
    if (key == entry.key) return &(texts.*entry.field);
  return nullptr;
}

}  // namespace duomark
