// The language of the texts from a locale identifier, compared whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/LanguageCode.h"

namespace duomark::platform {
namespace {

TEST(LanguageCode, ComesFromTheWholeLocaleIdentifier) {
  const struct {
    int identifier;
    const char* code;
    unsigned codePage;
  } cases[] = {
      {1028, "CHT", 950},   // Chinese, Taiwan
      {1031, "DEU", 1252},  // German, Germany
      {1036, "FRN", 1252},  // French, France
      {1041, "JPN", 932},   // Japanese, Japan
      {2052, "CHS", 936},   // Chinese, People's Republic
      {1033, "ENG", 1252},  // English, United States
      // Same language, another region: not the translated language.
      {2055, "ENG", 1252},  // German, Switzerland
      {3079, "ENG", 1252},  // German, Austria
      {3084, "ENG", 1252},  // French, Canada
      {3076, "ENG", 1252},  // Chinese, Hong Kong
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
