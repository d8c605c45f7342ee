#include "app/platform/UserLocale.h"

#include "platform/LanguageCode.h"

namespace duomark::app {

namespace {

struct LocaleEntry {
  QLocale::Language language;
  QLocale::Territory territory;
  int identifier;
};

// The translated languages in their home regions, and the neighbouring regions
// of the same languages, which must not be mistaken for them.
constexpr LocaleEntry kLocales[] = {
    {QLocale::Chinese, QLocale::Taiwan, 1028},
    {QLocale::Chinese, QLocale::China, 2052},
    {QLocale::Chinese, QLocale::HongKong, 3076},
    {QLocale::Chinese, QLocale::Singapore, 4100},
    {QLocale::Chinese, QLocale::Macao, 5124},
    {QLocale::German, QLocale::Germany, 1031},
    {QLocale::German, QLocale::Switzerland, 2055},
    {QLocale::German, QLocale::Austria, 3079},
    {QLocale::German, QLocale::Luxembourg, 4103},
    {QLocale::German, QLocale::Liechtenstein, 5127},
    {QLocale::French, QLocale::France, 1036},
    {QLocale::French, QLocale::Belgium, 2060},
    {QLocale::French, QLocale::Canada, 3084},
    {QLocale::French, QLocale::Switzerland, 4108},
    {QLocale::French, QLocale::Luxembourg, 5132},
    {QLocale::Japanese, QLocale::Japan, 1041},
    {QLocale::English, QLocale::UnitedStates, 1033},
    {QLocale::English, QLocale::UnitedKingdom, 2057},
};

}  // namespace

int LocaleIdentifierFor(QLocale::Language language, QLocale::Territory territory) {
  for (const LocaleEntry& entry : kLocales) {
    if (entry.language == language && entry.territory == territory) return entry.identifier;
  }
  return platform::kLocaleEnglishUS;
}

int UserLocaleIdentifier() {
#ifdef _WIN32
  return platform::UserLocaleIdentifier();
#else
  const QLocale locale = QLocale::system();
  return LocaleIdentifierFor(locale.language(), locale.territory());
#endif
}

}  // namespace duomark::app
