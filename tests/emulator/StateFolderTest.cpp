// Where the emulated enclosures keep their state when nobody names a folder.
#include <gtest/gtest.h>

#include "emulator/EventChannel.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace duomark::emu {
namespace {

TEST(EventChannel, StateFolderFollowsTheEnvironment) {
  test::ScopedEnv dir("DUOMARK_EMU_DIR", "/tmp/x-emu");
  test::ScopedEnv local("LOCALAPPDATA", "C:\\Users\\someone\\AppData\\Local");
  EXPECT_EQ(EmulatorStateDir(), "/tmp/x-emu");
  test::ScopedEnv noDir("DUOMARK_EMU_DIR", "");
#ifdef _WIN32
  // Windows sets no HOME: the user's local application data comes first there.
  EXPECT_EQ(EmulatorStateDir(), "C:\\Users\\someone\\AppData\\Local\\tarnwick-duomark\\emulator");
  test::ScopedEnv noLocal("LOCALAPPDATA", "");
#endif
  test::ScopedEnv state("XDG_STATE_HOME", "/tmp/xdg");
  EXPECT_EQ(EmulatorStateDir(), "/tmp/xdg/tarnwick-duomark/emulator");
  test::ScopedEnv noState("XDG_STATE_HOME", "");
  test::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(EmulatorStateDir(), "/home/someone/.local/state/tarnwick-duomark/emulator");
}

}  // namespace
}  // namespace duomark::emu
