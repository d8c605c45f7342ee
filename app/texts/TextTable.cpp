#include "app/texts/TextTable.h"

#include <QDir>

#include "app/texts/IniFile.h"

namespace duomark::app {

namespace {

struct TextInfo {
  const char* key;
  const char* english;
};

constexpr TextInfo kTexts[kTextCount] = {
    {"CannotRebuild", "Attention! There should be two disks with at least one RAID1 disk for Rebuild Mode."},
    {"ConfirmRAIDChange", "All Data on Disk will be lost. Proceed?"},
    {"CreateRaidFail", "Error! Could not create RAID."},
    {"HotSwapMsg", "Attention! Hot Swap."},
    {"DegradeMsg", "Attention! RAID 1 Degrade Mode!"},
    {"DeleteRaidFail", "Delete Raid Fail!"},
    {"RebuildFinished", "Rebuild Finished!"},
    {"OSNotSupport2TB", "Windows XP x32 not support more than 2TB HDD. Continue?"},
    {"WarningMsg", "Warning"},
    {"AtoBMsg", "Copy Data From Disk 1 to Disk 2. All Data on Disk 2 will be lost. Continue?"},
    {"BtoAMsg", "Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?"},
    {"RebuildStop", "Currently at Rebuilding State. Continue?"},
    {"FromBigToSmall", "From Large HDD to Small one, data may be losted. Continue?"},
    {"szRefresh", "Refresh"},
    {"szConfiguration", "Configuration"},
    {"szRebuild", "Rebuild"},
    {"szCreate", "Create RAID / Apply"},
    {"szDelete", "Delete"},
    {"szRAIDStatus", "RAID Status"},
    {"szDiskInformation", "Disk Information"},
    {"szDisk", "Disk"},
    {"szSN", "SN:"},
    {"szMode", "Mode:"},
    {"szPhySize", "Phy. Size"},
    {"szDegrade", "Degrade"},
    {"szBroken", "Broken"},
    {"szNew", "New"},
    {"szOld", "Old"},
    {"szDevice", "Device"},
    {"szPercentage", "Percentage"},
    {"szTarget", "Target"},
    {"szSource", "Source"},
    {"szOver2TB", "Over 2TB"},
    {"szNotConfig", "Not Config."},
    {"szRebuilding", "Rebuilding"},
};

}  // namespace

const char* TextKeyName(TextKey key) { return kTexts[static_cast<int>(key)].key; }

QString DefaultText(TextKey key) { return QString::fromLatin1(kTexts[static_cast<int>(key)].english); }

bool TextTable::IsEmpty() const {
  for (const QString& text : texts_) {
    if (!text.isEmpty()) return false;
  }
  return true;
}

QString LanguageCodeFor(int localeIdentifier) {
  switch (localeIdentifier) {
    case 1028: return QStringLiteral("CHT");
    case 1031: return QStringLiteral("DEU");
    case 1036: return QStringLiteral("FRN");
    case 1041: return QStringLiteral("JPN");
    case 2052: return QStringLiteral("CHS");
    default: return QStringLiteral("ENG");
  }
}

const char* LegacyCodePageFor(const QString& languageCode) {
  if (languageCode == u"CHT") return "CP950";
  if (languageCode == u"CHS") return "CP936";
  if (languageCode == u"JPN") return "CP932";
  return "CP1252";
}

TextTable LoadTexts(const QString& folder, int localeIdentifier) {
  const QString section = LanguageCodeFor(localeIdentifier);
  const char* codePage = LegacyCodePageFor(section);
  const QDir dir(folder);
  const ProfileDocument messages = ReadProfileFile(dir.filePath(QStringLiteral("Language.ini")), codePage);
  const ProfileDocument captions = ReadProfileFile(dir.filePath(QStringLiteral("GUI.ini")), codePage);

  TextTable table;
  for (int i = 0; i < kTextCount; ++i) {
    const auto key = static_cast<TextKey>(i);
    const ProfileDocument& file = i < kMessageTextCount ? messages : captions;
    table.Set(key, file.Value(section, QString::fromLatin1(TextKeyName(key)), DefaultText(key)));
  }
  return table;
}

}  // namespace duomark::app
