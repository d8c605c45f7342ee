// The main of every GoogleTest program: the tests of one program get a runtime folder
// of their own, so that the enclosure locks of tests running side by side (with the
// same emulated identifiers) never meet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/duomark-test-run-XXXXXX";
  // mkdtemp makes it 0700, as a runtime folder must be.
  const bool made = ::mkdtemp(folder.data()) != nullptr;
  if (made) ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  const int result = RUN_ALL_TESTS();
  if (made) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  return result;
#else
  return RUN_ALL_TESTS();
#endif
}
