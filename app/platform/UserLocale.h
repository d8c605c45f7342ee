// The user's locale as a Windows-style locale identifier, which is what picks the
// language of the texts.
#pragma once

#include <QLocale>

namespace duomark::app {

// The identifier of a language, script and region. A pair of the table has its own
// identifier; another region of a translated language gets that language's neutral
// identifier (Chinese by its script), so it reads the same texts; any other language
// reads as English (United States), as a system without any locale does.
int LocaleIdentifierFor(QLocale::Language language, QLocale::Script script, QLocale::Territory territory);
int LocaleIdentifierFor(const QLocale& locale);

// The identifier of the current user's locale: on Windows the thread's locale, as
// the platform layer reads it; elsewhere the system locale through the table.
int UserLocaleIdentifier();

}  // namespace duomark::app
