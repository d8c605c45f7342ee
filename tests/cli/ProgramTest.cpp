// The built duomark program as a user runs it: without a terminal, binding the library
// beside itself, and `watch` running a command for a pulled disk; and the runner of
// the --exec command with the system's own command interpreter.
#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/cli/CliFixture.h"
#include "tests/cli/Spawn.h"
#include "tests/support/ChildProcess.h"

namespace duomark::cli::test {
namespace {

std::string ReadText(const std::string& path) { return emu::test::ReadFile(path); }

class Program : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // This test's processes run on real time.
    std::filesystem::remove(Dir() + "/" + emu::kFakeClockFile);
    AddEnclosure("MIR0001");
    Emu("set 1 --boot-delay 300");
  }
  CliRun RunProgram(const std::vector<std::string>& args) {
    duomark::testing::ChildOptions options;
    options.args = args;
    options.noInput = true;
    options.errorsPath = err_;
    const duomark::testing::ChildResult child = duomark::testing::RunChild(DUOMARK_CLI_PROGRAM, options);
    EXPECT_TRUE(child.started);
    return CliRun{child.exitCode, child.out, ReadText(err_)};
  }
  std::string out_ = Dir() + "/out.txt";
  std::string err_ = Dir() + "/err.txt";
};

TEST_F(Program, RefusesWithoutATerminalAndProceedsWithYes) {
  const CliRun refused = RunProgram({"create", "1", "raid1"});
  EXPECT_EQ(refused.code, 3);
  EXPECT_NE(refused.err.find("\"All Data on Disk will be lost. Proceed?\""), std::string::npos) << refused.err;
  EXPECT_EQ(ConfigSector(1, 1), Sector{});

  const CliRun done = RunProgram({"create", "1", "raid1", "--yes"});
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_NE(done.out.find("RAID Status: RAID 1"), std::string::npos) << done.out;

  const CliRun list = RunProgram({"list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "1\tDUOMARK    (SN: 0xMIR0001)\tRAID 1\tok\n");
}

TEST_F(Program, ALibraryThatCannotListIsToldApartFromNoEnclosure) {
  std::ofstream(Dir() + "/state.json", std::ios::trunc) << "{ damaged";
  const CliRun check = RunProgram({"check"});
  EXPECT_EQ(check.code, 3);
  EXPECT_EQ(check.out, "UNKNOWN - the bridge library could not list the enclosures\n");
  const CliRun list = RunProgram({"list"});
  EXPECT_EQ(list.code, kExitLibrary);
  EXPECT_EQ(list.out, "");
  EXPECT_NE(list.err.find("duomark: the bridge library could not list the enclosures"), std::string::npos)
      << list.err;
}

#ifndef _WIN32
// Windows has no emulated event channel and no SIGTERM; the watch loop itself is
// driven in-process there.
TEST_F(Program, WatchRunsTheCommandForAPulledDisk) {
  // Back from the warm boot before watching, so that its return is not an event here.
  ASSERT_EQ(RunProgram({"create", "1", "raid1", "--yes"}).code, 0);
  const std::string log = Dir() + "/exec.log";
  const pid_t pid = Start({"watch", "--json", "--exec",
                           "printf '%s|%s|%s\\n' \"$DUOMARK_EVENT\" \"$DUOMARK_DISK\" \"$DUOMARK_MESSAGE\" >> " + log},
                          out_, err_);
  ASSERT_GT(pid, 0);
  // Listening, and past its first discovery, once it says so.
  const bool listening = WaitFor([&] { return ReadText(err_).find("watching 1 enclosure") != std::string::npos; });
  if (listening) {
    Emu("pull 1 2");
    WaitFor([&] { return ReadText(log).find("degrade") != std::string::npos; });
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(Finish(pid), 0);
  ASSERT_TRUE(listening);
  EXPECT_EQ(ReadText(log), "state||\ndisk-removed|2|\ndegrade|2|Attention! RAID 1 Degrade Mode!\n") << ReadText(err_);
  const std::string out = ReadText(out_);
  EXPECT_NE(out.find("\"event\":\"disk-removed\""), std::string::npos) << out;
}

#endif

TEST(ShellRunner, EventDataReachesTheCommandOnlyAsData) {
  emu::test::TempFolder folder;
  const std::string out = duomark::testing::NativePath(folder.Path() + "/out");
  const std::string marker = duomark::testing::NativePath(folder.Path() + "/a");
  ShellCommandRunner runner;
#ifdef _WIN32
  // What cmd would act on, were the value parsed as part of the command. (Wine's cmd,
  // unlike Windows', also expands %NAME% and !NAME! found inside a value, so those
  // are left out: they would only show other variables, never run anything.)
  const std::string hostile = "x & echo y > " + marker + " | ^ \" < > ( ) ; ,";
  EXPECT_EQ(runner.Run("echo !DUOMARK_MESSAGE!>" + out, {{"DUOMARK_MESSAGE", hostile}}), 0);
  EXPECT_EQ(emu::test::ReadFile(out), hostile + "\r\n");
  // A variable of the same name in another spelling is replaced, not doubled.
  emu::test::ScopedEnv old("duomark_event", "old");
  EXPECT_EQ(runner.Run("echo !DUOMARK_EVENT!>" + out, {{"DUOMARK_EVENT", "new"}}), 0);
  EXPECT_EQ(emu::test::ReadFile(out), "new\r\n");
#else
  const std::string hostile = "$(touch " + marker + "); `touch " + marker + "`; ' \" \\";
  EXPECT_EQ(runner.Run("printf '%s' \"$DUOMARK_MESSAGE\" > " + out, {{"DUOMARK_MESSAGE", hostile}}), 0);
  EXPECT_EQ(emu::test::ReadFile(out), hostile);
#endif
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(runner.Run("exit 7", {}), 7);
}

}  // namespace
}  // namespace duomark::cli::test
