/*
 * Maps a language, script and territory to a numeric locale identifier. An exact table entry is
 * used first. Otherwise a neutral identifier is used for German, French, Japanese and Chinese, and
 * the English (United States) identifier for any other language. On Windows the platform layer
 * supplies the user's identifier; elsewhere it is derived from the system QLocale.
 */
#include "app/platform/UserLocale.h"

#include "platform/LanguageCode.h"

namespace duomark::app {

namespace {

struct LocaleEntry {
  QLocale::Language language;
  // Entries with AnyScript match a locale in any script.
  QLocale::Script script;  // AnyScript: whatever the script
  QLocale::Territory territory;
  int identifier;
};

constexpr QLocale::Script kTraditional = QLocale::TraditionalChineseScript;
constexpr QLocale::Script kSimplified = QLocale::SimplifiedChineseScript;

// Searched in order and the first match wins. Each Chinese entry names its script, so it matches
// only a locale with that script.
constexpr LocaleEntry kLocales[] = {
    {QLocale::Chinese, kTraditional, QLocale::Taiwan, 1028},
    {QLocale::Chinese, kSimplified, QLocale::China, 2052},
    {QLocale::Chinese, kTraditional, QLocale::HongKong, 3076},
    {QLocale::Chinese, kSimplified, QLocale::Singapore, 4100},
    {QLocale::Chinese, kTraditional, QLocale::Macao, 5124},
    {QLocale::German, QLocale::AnyScript, QLocale::Germany, 1031},
    {QLocale::German, QLocale::AnyScript, QLocale::Switzerland, 2055},
    {QLocale::German, QLocale::AnyScript, QLocale::Austria, 3079},
    {QLocale::German, QLocale::AnyScript, QLocale::Luxembourg, 4103},
    {QLocale::German, QLocale::AnyScript, QLocale::Liechtenstein, 5127},
    {QLocale::French, QLocale::AnyScript, QLocale::France, 1036},
    {QLocale::French, QLocale::AnyScript, QLocale::Belgium, 2060},
    {QLocale::French, QLocale::AnyScript, QLocale::Canada, 3084},
    {QLocale::French, QLocale::AnyScript, QLocale::Switzerland, 4108},
    {QLocale::French, QLocale::AnyScript, QLocale::Luxembourg, 5132},
    {QLocale::Japanese, QLocale::AnyScript, QLocale::Japan, 1041},
    {QLocale::English, QLocale::AnyScript, QLocale::UnitedStates, 1033},
    {QLocale::English, QLocale::AnyScript, QLocale::UnitedKingdom, 2057},
};

// The neutral identifiers of the translated languages, for their other regions.
constexpr int kNeutralGerman = 0x0007;
constexpr int kNeutralFrench = 0x000C;
constexpr int kNeutralJapanese = 0x0011;
constexpr int kNeutralChineseSimplified = 0x0004;   // zh-Hans
constexpr int kNeutralChineseTraditional = 0x7C04;  // zh-Hant

}  // namespace

int LocaleIdentifierFor(QLocale::Language language, QLocale::Script script, QLocale::Territory territory) {
  for (const LocaleEntry& entry : kLocales) {
    // Language and territory must both match. For example, German in Austria gives 3079 whatever
    // its script.
    if (entry.language == language && entry.territory == territory &&
        (entry.script == QLocale::AnyScript || entry.script == script))
      return entry.identifier;
  }
  // No entry matched. For example, German in Belgium gives kNeutralGerman, 0x0007.
  switch (language) {
    case QLocale::German: return kNeutralGerman;
    case QLocale::French: return kNeutralFrench;
    case QLocale::Japanese: return kNeutralJapanese;
    case QLocale::Chinese:
      // A locale without a script is written as the region usually writes it.
      if (script == QLocale::AnyScript) script = QLocale(language, territory).script();
      // Every script other than Traditional, including one still unknown, counts as Simplified.
      // Simplified Chinese in Malaysia gives 0x0004.
      return script == kTraditional ? kNeutralChineseTraditional : kNeutralChineseSimplified;
    default: return platform::kLocaleEnglishUS;
  }
}

int LocaleIdentifierFor(const QLocale& locale) {
  return LocaleIdentifierFor(locale.language(), locale.script(), locale.territory());
}

int UserLocaleIdentifier() {
#ifdef _WIN32
  return platform::UserLocaleIdentifier();
#else
  // The system locale is used here rather than the default QLocale, which the program may have
  // changed.
  return LocaleIdentifierFor(QLocale::system());
#endif
}

}  // namespace duomark::app
