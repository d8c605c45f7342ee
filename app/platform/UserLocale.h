// The user's locale as a Windows-style locale identifier (language and region
// together), which is what picks the language of the texts.
#pragma once

#include <QLocale>

namespace duomark::app {

// The identifier of a language and region. Pairs without an identifier of their
// own in the table read as English (United States), as a system without any
// locale does: the texts only tell the five translated languages from the rest.
int LocaleIdentifierFor(QLocale::Language language, QLocale::Territory territory);

// The identifier of the current user's locale: on Windows the thread's locale, as
// the platform layer reads it; elsewhere the system locale through the table.
int UserLocaleIdentifier();

}  // namespace duomark::app
