// The tool run in-process against the emulated enclosures: each test has its own
// state folder, the emulator's fake clock (advanced whenever the tool sleeps), a
// scripted terminal and a recording command runner.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/BridgeLibrary.h"
#include "cli/Cli.h"
#include "cli/Services.h"
#include "protocol/RaidInfoSector.h"
#include "protocol/TimeStamp.h"
#include "tests/support/LogicFixture.h"
#include "tests/support/BoundLibraryTest.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace duomark::cli::test {

inline constexpr std::uint64_t k500GB = 976773168;
inline constexpr std::uint64_t k250GB = 488397168;
inline constexpr std::uint64_t kConfigLba500 = k500GB - 15;

using Sector = std::array<std::uint8_t, 512>;

class ScriptedPrompter : public Prompter {
 public:
  bool interactive = false;
  std::deque<bool> answers;  // an empty queue answers no
  std::vector<std::string> asked;
  // Runs while a question waits for its answer: another program at work meanwhile.
  std::function<void()> whileAsked;

  bool Interactive() const override { return interactive; }
  bool AskYesNo(const std::string& caption, const std::string& question) override {
    asked.push_back(caption + ": " + question);
    if (whileAsked) whileAsked();
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Tool time and emulator time move together, and only when the tool sleeps.
class EmulatorClock : public Clock {
 public:
  explicit EmulatorClock(std::string dir) : dir_(std::move(dir)) { Publish(); }
  std::int64_t NowMs() override { return now_; }
  void SleepMs(std::int64_t ms) override {
    if (ms <= 0) return;
    now_ += ms;
    Publish();
    if (onSleep) onSleep(now_);
  }
  std::int64_t EmulatorMs() const { return kEpochMs + now_; }
  // Runs after every sleep: lets a test act at a given moment.
  std::function<void(std::int64_t)> onSleep;

 private:
  static constexpr std::int64_t kEpochMs = 1'700'000'000'000;
  void Publish() {
    std::string error;
    if (!emu::SetFakeClock(dir_, EmulatorMs(), error)) ADD_FAILURE() << error;
  }
  std::string dir_;
  std::int64_t now_ = 0;
};

class RecordingRunner : public CommandRunner {
 public:
  struct Call {
    std::string command;
    std::map<std::string, std::string> env;
  };
  std::vector<Call> calls;
  int Run(const std::string& command, const Environment& extra) override {
    Call call{command, {}};
    for (const auto& [name, value] : extra) call.env[name] = value;
    calls.push_back(std::move(call));
    return 0;
  }
};

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

using duomark::testing::ClockAt;

class CliTest : public duomark::testing::BoundLibraryTest {
 protected:
  void SetUp() override {
    // Times are printed with their offset from UTC: the tests read them in UTC.
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
    BoundLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    Emu("init");
    SetStampTime(ClockAt(2015, 6, 7, 8, 9, 10));
  }
  void TearDown() override { SetLocalClock({}); }

  static void SetStampTime(std::tm time) {
    SetLocalClock([time] { return time; });
  }

  const std::string& Dir() const { return folder_.Path(); }
  std::string Emu(const std::string& args) { return emu::test::EmuOk(Dir(), args); }

  // An enclosure with two disks of the given sizes (0 leaves the slot empty); its number.
  int AddEnclosure(const std::string& serial, std::uint64_t disk1 = k500GB, std::uint64_t disk2 = k500GB) {
    const int number = std::stoi(Emu("add-enclosure --name Duomark --serial " + serial));
    const std::string n = std::to_string(number);
    if (disk1) Emu("add-disk " + n + " 1 --sectors " + std::to_string(disk1) + " --model ALPHA" + n + " --serial A000" + n);
    if (disk2) Emu("add-disk " + n + " 2 --sectors " + std::to_string(disk2) + " --model BETA" + n + " --serial B000" + n);
    // Long enough for the tool to see the enclosure gone after a warm boot.
    Emu("set " + n + " --boot-delay 1500 --rebuild-rate 100000");
    return number;
  }

  // An enclosure that reports control codes and bytes that are no UTF-8: a name that
  // sets the terminal's title, a serial that starts a forged line, and a disk 1 whose
  // model clears the screen and whose serial holds a lone C1 byte. Its number.
  int AddHostileEnclosure() {
    const int number = std::stoi(Emu("add-enclosure --name-hex " + std::string(kHostileNameHex) +
                                     " --serial-hex " + kHostileSerialHex));
    const std::string n = std::to_string(number);
    Emu("add-disk " + n + " 1 --sectors " + std::to_string(k500GB) + " --model-hex " + kHostileModelHex +
        " --serial-hex " + kHostileDiskSerialHex);
    Emu("add-disk " + n + " 2 --sectors " + std::to_string(k500GB) + " --model BETA --serial B0009");
    Emu("set " + n + " --boot-delay 1500");
    return number;
  }
  static constexpr const char* kHostileNameHex = "1b5d303b6f776e656407ff";             // ESC ] 0 ; owned BEL 0xFF
  static constexpr const char* kHostileSerialHex = "580a72656275696c642d66696e6973686564";  // X LF rebuild-finished
  static constexpr const char* kHostileModelHex = "1b5b324a4d4f44454cc328";            // ESC [ 2 J MODEL 0xC3 (
  static constexpr const char* kHostileDiskSerialHex = "9b33316d0d";                   // 0x9B 31m CR
  // The enclosure's label as the tool prints it on a terminal.
  static constexpr const char* kHostileLabelText = "\\x1b]0;OWNED\\x07\\xff    (SN: 0xX\\x0aREBUILD-FINISHED)";

  // Disk 2 of a mirror leaves while disk 1 is shown (and stamped) alone, then comes
  // back: disk 1 is the newer half and a rebuild from it is offered.
  void MakeDisk2Stale(int enclosure) {
    const std::string n = std::to_string(enclosure);
    Emu("pull " + n + " 2");
    SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
    RunOk({"status", n});
    Emu("insert " + n + " 2");
  }

  CliRun Run(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"duomark"};
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out;
    std::ostringstream err;
    CliContext context{out, err, prompter, clock, runner, outputIsTerminal};
    context.openEvents = openEvents;
    context.stopRequested = stopRequested;
    CliRun run;
    run.code = RunCli(static_cast<int>(argv.size()), argv.data(), context);
    run.out = out.str();
    run.err = err.str();
    return run;
  }
  // Runs a command that must succeed.
  std::string RunOk(const std::vector<std::string>& args) {
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
  }
  // Ordered, so that tests see the keys in the order printed.
  nlohmann::ordered_json RunJson(const std::vector<std::string>& args) {
    const std::string text = RunOk(args);
    try {
      return nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not JSON: " << text;
      return {};
    }
  }

  std::string ImagePath(int enclosure, int disk) {
    std::string path = Emu("image " + std::to_string(enclosure) + " " + std::to_string(disk));
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    return path;
  }
  Sector ReadImage(int enclosure, int disk, std::uint64_t lba) {
    Sector s{};
    std::ifstream in(ImagePath(enclosure, disk), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba * 512));
    in.read(reinterpret_cast<char*>(s.data()), 512);
    return s;
  }
  Sector ConfigSector(int enclosure, int disk) { return ReadImage(enclosure, disk, kConfigLba500); }
  void WriteConfigSector(int enclosure, int disk, const Sector& s) {
    std::fstream image(ImagePath(enclosure, disk), std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(static_cast<std::streamoff>(kConfigLba500 * 512));
    image.write(reinterpret_cast<const char*>(s.data()), 512);
  }
  static std::string StampOf(const Sector& s) {
    return std::string(reinterpret_cast<const char*>(s.data() + sector::kTimeStamp), 14);
  }

  emu::test::TempFolder folder_;
  emu::test::ScopedEnv dirEnv_{"DUOMARK_EMU_DIR", folder_.Path()};
  std::string tracePath_ = folder_.Path() + "/trace.jsonl";
  emu::test::ScopedEnv traceEnv_{"DUOMARK_EMU_TRACE", tracePath_};
  emu::test::ScopedEnv zoneEnv_{"TZ", "UTC"};
  EmulatorClock clock{folder_.Path()};
  ScriptedPrompter prompter;
  RecordingRunner runner;
  bool outputIsTerminal = false;
  std::function<std::unique_ptr<DeviceEventSource>()> openEvents = [] { return nullptr; };
  std::function<bool()> stopRequested = [] { return false; };
};

}  // namespace duomark::cli::test
