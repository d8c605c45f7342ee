// The 35 localised texts: messages from Language.ini, captions and status words
// from GUI.ini, each named by its INI key and with its English default.
#pragma once

#include <QString>
#include <array>

namespace duomark::app {

// In loading order: the 13 messages, then the 22 captions.
enum class TextKey {
  CannotRebuild,
  ConfirmRAIDChange,
  CreateRaidFail,
  HotSwapMsg,
  DegradeMsg,
  DeleteRaidFail,
  RebuildFinished,
  OSNotSupport2TB,
  WarningMsg,
  AtoBMsg,
  BtoAMsg,
  RebuildStop,
  FromBigToSmall,
  szRefresh,
  szConfiguration,
  szRebuild,
  szCreate,
  szDelete,
  szRAIDStatus,
  szDiskInformation,
  szDisk,
  szSN,
  szMode,
  szPhySize,
  szDegrade,
  szBroken,
  szNew,
  szOld,
  szDevice,
  szPercentage,
  szTarget,
  szSource,
  szOver2TB,
  szNotConfig,
  szRebuilding,
};
inline constexpr int kTextCount = 35;
inline constexpr int kMessageTextCount = 13;  // the first 13 keys come from Language.ini

// The INI key name and the English default of a text.
const char* TextKeyName(TextKey key);
QString DefaultText(TextKey key);

class TextTable {
 public:
  // Every entry starts empty; LoadTexts fills them once.
  const QString& operator[](TextKey key) const { return texts_[static_cast<int>(key)]; }
  void Set(TextKey key, QString text) { texts_[static_cast<int>(key)] = std::move(text); }
  bool IsEmpty() const;

 private:
  std::array<QString, kTextCount> texts_;
};

// Three-letter section name for a locale identifier; compared whole, so German
// (Switzerland) is "ENG", not "DEU".
QString LanguageCodeFor(int localeIdentifier);
// The legacy code page a non-UTF-8 file of that language is written in.
const char* LegacyCodePageFor(const QString& languageCode);

// Reads all 35 texts from `folder`/Language.ini and `folder`/GUI.ini for the
// language of `localeIdentifier`. Never fails: whatever is missing reads as its default.
TextTable LoadTexts(const QString& folder, int localeIdentifier);

}  // namespace duomark::app
