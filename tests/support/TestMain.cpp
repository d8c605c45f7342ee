// The main of every GoogleTest program: the tests of one program get a runtime folder
// of their own, so that what programs keep there (the window's single-instance marker)
// never meets that of tests running side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A new folder only this user may use; empty when none could be made.
std::string MakeRuntimeFolder() {
#ifndef _WIN32
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/duomark-test-run-XXXXXX";
  // mkdtemp makes it 0700, as a runtime folder must be.
  return ::mkdtemp(folder.data()) != nullptr ? folder : std::string();
#else
  std::random_device random;
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    const auto folder = base / ("duomark-test-run-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(folder, error)) return folder.string();
  }
  return {};
#endif
}

void SetRuntimeFolder(const std::string& folder) {
#ifndef _WIN32
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
#else
  ::_putenv_s("XDG_RUNTIME_DIR", folder.c_str());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string folder = MakeRuntimeFolder();
  if (!folder.empty()) SetRuntimeFolder(folder);
  const int result = RUN_ALL_TESTS();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  return result;
}
