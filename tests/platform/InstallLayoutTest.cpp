// Where the programs look for their texts and library: beside themselves first,
// then in the installed places seen from their folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/InstallLayout.h"
#include "tests/support/TempFolder.h"

namespace duomark::platform {
namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string TextOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "[ENG]\n";
}

// A tree laid out as `cmake --install` lays it out, under a root of any name.
struct InstalledTree {
  explicit InstalledTree(const fs::path& root)
      : programs(root / DUOMARK_TEST_BINDIR), texts(root / DUOMARK_TEST_TEXTDIR), library(root / DUOMARK_TEST_LIBDIR) {
    fs::create_directories(programs);
  }
  fs::path programs, texts, library;
};

TEST(InstallLayout, InstalledPlacesAreFoundFromTheProgramsFolder) {
  testing::TempFolder folder;
  // A moved tree keeps working: nothing depends on the prefix it was installed under.
  for (const char* rootName : {"usr", "opt/moved elsewhere", "Datentr\xC3\xA4ger"}) {
    SCOPED_TRACE(rootName);
    const InstalledTree tree(folder.Path() / PathOf(rootName));
    EXPECT_EQ(PathOf(InstalledLibraryFolder(TextOf(tree.programs))), tree.library.lexically_normal());
    EXPECT_EQ(PathOf(InstalledTextFolder(TextOf(tree.programs))), tree.texts.lexically_normal());
  }
}

TEST(InstallLayout, TextsBesideTheProgramComeFirst) {
  const struct {
    const char* name;
    const char* besideFile;     // put beside the program, or null
    const char* installedFile;  // put in the installed text folder, or null
    bool expectInstalled;
  } cases[] = {
      {"both files beside, none installed", "Language.ini", nullptr, false},
      {"messages beside, captions installed", "Language.ini", "GUI.ini", false},
      {"captions beside, messages installed", "GUI.ini", "Language.ini", false},
      {"nothing beside, messages installed", nullptr, "Language.ini", true},
      {"nothing beside, captions installed", nullptr, "GUI.ini", true},
      {"nothing anywhere", nullptr, nullptr, false},
      {"an unrelated file beside", "Language.txt", "GUI.ini", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const InstalledTree tree(folder.Path() / "Pr\xC3\xBC" "fstand");
    if (c.besideFile != nullptr) Touch(tree.programs / c.besideFile);
    if (c.installedFile != nullptr) Touch(tree.texts / c.installedFile);
    const fs::path expected = c.expectInstalled ? tree.texts : tree.programs;
    EXPECT_EQ(PathOf(TextFolderFor(TextOf(tree.programs))).lexically_normal(), expected.lexically_normal());
  }
}

}  // namespace
}  // namespace duomark::platform
