// What the command-line tool needs from the world outside the bridge: the terminal,
// time, disk arrival and removal events, and running the user's command. main() hands
// in the real ones; tests hand in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>


namespace duomark::cli {

// Asks the window's Yes/No questions on the terminal.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // False without a terminal to ask on: then nothing is asked and a destructive
  // command is refused unless --yes was given.
  virtual bool Interactive() const = 0;
  // Shows "<caption>: <question>" and waits for an answer; true only for yes.
  virtual bool AskYesNo(const std::string& caption, const std::string& question) = 0;
};

// Wall-clock milliseconds and sleeping, so that waiting can be driven by a test.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() = 0;
  virtual void SleepMs(std::int64_t ms) = 0;
};

// A disk arrival or removal, as the system or the emulated enclosures report it.
struct DeviceChange {
  enum class Kind { Arrival, Removal };
  Kind kind = Kind::Arrival;
  std::string device;  // the bridge identifier, where the source names one
  int port = -1;       // 0 or 1 when one disk changed; -1 for the whole enclosure
};

// Disk arrival and removal notifications.
class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // Waits at most timeoutMs for one event; nullopt when none came.
  virtual std::optional<DeviceChange> Wait(std::int64_t timeoutMs) = 0;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the user's --exec command with extra environment variables.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Returns the command's exit status, or -1 when it could not be started.
  virtual int Run(const std::string& command, const Environment& extra) = 0;
};

struct CliContext {
  std::ostream& out;
  std::ostream& err;
  Prompter& prompter;
  Clock& clock;
  CommandRunner& runner;
  // Standard output is a terminal: progress is drawn as a bar.
  bool outputIsTerminal = false;
  // Binds the bridge library once the command line is understood; false when it fails.
  std::function<bool()> bindLibrary = [] { return true; };
  // Opens the event source for `watch`; null when no source can be had.
  std::function<std::unique_ptr<DeviceEventSource>()> openEvents = [] { return nullptr; };
  // Polled by the long-running commands; true ends them (SIGINT, SIGTERM, a test).
  std::function<bool()> stopRequested = [] { return false; };
};

// The real services.
class TerminalPrompter : public Prompter {
 public:
  bool Interactive() const override;
  bool AskYesNo(const std::string& caption, const std::string& question) override;
};

class SystemClock : public Clock {
 public:
  std::int64_t NowMs() override;
  void SleepMs(std::int64_t ms) override;
};

// Runs the command through /bin/sh -c, on Windows through cmd /d /v:on /s /c. Event
// data goes only into the environment, never into the command text, so nothing in an
// event can change what runs (on Windows as long as the command reads the variables
// with delayed expansion, !DUOMARK_MESSAGE!: cmd parses %VAR% values as command text).
class ShellCommandRunner : public CommandRunner {
 public:
  int Run(const std::string& command, const Environment& extra) override;
};

// The operating system's side of the tool (ServicesPosix.cpp, ServicesWin.cpp).

// The command line as UTF-8. Windows hands argv over in the ANSI code page, so there
// the words come from the wide command line.
std::vector<std::string> CommandLineWords(int argc, char** argv);
// Standard output is a terminal (on Windows a console): progress is drawn as a bar.
bool StandardOutputIsTerminal();
// From now on Ctrl-C (and SIGTERM; on Windows Ctrl-Break) asks the running command to
// end instead of killing the process; StopRequested() tells whether one came.
void CatchStopRequests();
bool StopRequested();

// The emulated enclosures' notification channel in their state folder (by default
// the folder the stand-in library uses); null where there is none, or where the tool
// was built without it (cli/EmulatorEvents.cpp is an optional piece).
std::unique_ptr<DeviceEventSource> OpenEmulatorEvents();
std::unique_ptr<DeviceEventSource> OpenEmulatorEvents(const std::string& stateDir);

}  // namespace duomark::cli
