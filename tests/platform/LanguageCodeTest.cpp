// The language of the texts from a locale identifier: its primary language, and for
// Chinese its script.
#include <gtest/gtest.h>

#include <string>

#include "platform/LanguageCode.h"

namespace duomark::platform {
namespace {

TEST(LanguageCode, ComesFromThePrimaryLanguageAndScript) {
  const struct {
    int identifier;
    const char* code;
    unsigned codePage;
  } cases[] = {
      {1028, "CHT", 950},      // Chinese, Taiwan
      {3076, "CHT", 950},      // Chinese, Hong Kong
      {5124, "CHT", 950},      // Chinese, Macao
      {31748, "CHT", 950},     // Chinese, traditional script (zh-Hant)
      {2052, "CHS", 936},      // Chinese, People's Republic
      {4100, "CHS", 936},      // Chinese, Singapore
      {4, "CHS", 936},         // Chinese, simplified script (zh-Hans)
      {0x20804, "CHS", 936},   // Chinese, People's Republic, stroke sort order
      {1031, "DEU", 1252},     // German, Germany
      {2055, "DEU", 1252},     // German, Switzerland
      {3079, "DEU", 1252},     // German, Austria
      {0x10407, "DEU", 1252},  // German, Germany, phone book sort order
      {1036, "FRN", 1252},     // French, France
      {3084, "FRN", 1252},     // French, Canada
      {4108, "FRN", 1252},     // French, Switzerland
      {1041, "JPN", 932},      // Japanese, Japan
      {1033, "ENG", 1252},     // English, United States
      {2057, "ENG", 1252},     // English, United Kingdom
      {1043, "ENG", 1252},     // Dutch, Netherlands
      {1042, "ENG", 1252},     // Korean: no translation
      {0, "ENG", 1252},
      {-1, "ENG", 1252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(std::string(LanguageCodeFor(c.identifier)), c.code);
    EXPECT_EQ(LegacyCodePageFor(LanguageCodeFor(c.identifier)), c.codePage);
  }
}

}  // namespace
}  // namespace duomark::platform
