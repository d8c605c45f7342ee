// The user-facing texts, named by their INI keys, with their English defaults.
//
// The window fills one from Language.ini and GUI.ini; the command-line tool uses the
// defaults. The core only reads it, so both front ends show the same words.
#pragma once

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
      "Disk %1 holds older data than disk %2: it was last written on %3. Copying it replaces the newer data "
      "on disk %2. Continue?";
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
};

enum class TextFile { Messages, Captions };  // Language.ini, GUI.ini

struct TextKey {
  const char* key;
  std::string Texts::*field;
  TextFile file;
};

// Every key in loading order: the 23 messages, then the 22 captions.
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
};
inline constexpr int kTextKeyCount = static_cast<int>(std::size(kTextKeys));
static_assert(kTextKeyCount == 45);

// %1, %2 and %3 of a translated text replaced in one pass, so that an argument holding
// "%2" stays as it is.
inline std::string FillInText(std::string_view pattern, const std::string& a1, const std::string& a2 = {},
                              const std::string& a3 = {}) {
  const std::string* args[] = {&a1, &a2, &a3};
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && next >= '1' && next <= '3') {
      text += *args[next - '1'];
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

// The entry named `key` (exact spelling), or null for an unknown key.
inline const std::string* FindText(const Texts& texts, std::string_view key) {
  for (const auto& entry : kTextKeys)
    if (key == entry.key) return &(texts.*entry.field);
  return nullptr;
}

}  // namespace duomark
