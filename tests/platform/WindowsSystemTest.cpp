// The Windows sources of the language and of the configuration time stamp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/TimeStamp.h"
#include "platform/LanguageCode.h"

namespace duomark::platform {
namespace {

TEST(UserLocale, TheThreadsLocalePicksTheLanguage) {
  const LCID saved = GetThreadLocale();
  const struct {
    LCID identifier;
    const char* code;
  } cases[] = {{1028, "CHT"}, {1031, "DEU"}, {1036, "FRN"}, {1041, "JPN"}, {2052, "CHS"}, {2055, "DEU"},
               {3084, "FRN"}, {3076, "CHT"}, {4100, "CHS"}, {1043, "ENG"}, {1033, "ENG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    ASSERT_TRUE(SetThreadLocale(c.identifier));
    EXPECT_EQ(UserLocaleIdentifier(), static_cast<int>(c.identifier));
    EXPECT_EQ(std::string(LanguageCodeFor(UserLocaleIdentifier())), c.code);
  }
  SetThreadLocale(saved);
}

std::string Digits(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return text;
}

// A TZ variable, which Windows itself ignores, must not move the stamp away from
// the local time the system shows.
TEST(LocalTimeStamp, IsTheSystemsLocalTimeWhateverTzSays) {
  _putenv_s("TZ", "XYZ-5:17");
  _tzset();
  SYSTEMTIME before;
  GetLocalTime(&before);
  char stamp[15];
  FormatTimeStamp(stamp);
  SYSTEMTIME after;
  GetLocalTime(&after);
  _putenv_s("TZ", "");
  _tzset();

  // Fourteen digits ordered like the time itself, taken between the two readings.
  EXPECT_LE(Digits(before), std::string(stamp));
  EXPECT_LE(std::string(stamp), Digits(after));
}

}  // namespace
}  // namespace duomark::platform
