// The single-instance marker, seen from a second process as a second start of the
// program sees it.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/InstanceMarker.h"
#include "tests/support/ChildProcess.h"

namespace duomark::platform {
namespace {

// Each test has a title of its own, so parallel test processes never meet.
std::string Title(const char* name) {
  return "Tarnwick Duomark 2 test " + std::to_string(GetCurrentProcessId()) + " " + name;
}

std::string SecondStart(const std::string& title) {
  testing::ChildOptions options;
  options.args = {title};
  const auto run = testing::RunChild(INSTANCE_PROBE, options);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0);
  return run.out;
}

TEST(InstanceMarker, FirstStartCreatesTheMarkerThatLaterStartsFind) {
  const std::string title = Title("first");
  InstanceMarker first(title);
  EXPECT_EQ(SecondStart(title), "first\n");  // nothing runs yet; the probe ends again
  EXPECT_FALSE(first.CheckOtherInstance());
  EXPECT_TRUE(first.HoldsHandle());
  EXPECT_EQ(SecondStart(title), "running\n");
  EXPECT_EQ(SecondStart(Title("another title")), "first\n");

  InstanceMarker second(title);
  EXPECT_TRUE(second.CheckOtherInstance());
}

TEST(InstanceMarker, ReleaseAtCloseLeavesTheMarkerUntilTheProcessEnds) {
  const std::string title = Title("release");
  std::optional<InstanceMarker> marker(std::in_place, title);
  ASSERT_FALSE(marker->CheckOtherInstance());
  marker->Release();
  EXPECT_EQ(SecondStart(title), "running\n");
  marker.reset();  // the last handle goes, as when the process ends
  EXPECT_EQ(SecondStart(title), "first\n");
}

}  // namespace
}  // namespace duomark::platform
