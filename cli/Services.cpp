#include "cli/Services.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

extern char** environ;

namespace duomark::cli {

bool TerminalPrompter::Interactive() const { return ::isatty(STDIN_FILENO) == 1; }

bool TerminalPrompter::AskYesNo(const std::string& caption, const std::string& question) {
  // The question goes to standard error so that standard output stays the result.
  std::cerr << caption << ": " << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::cerr << "\n";
    return false;
  }
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(answer.begin());
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

std::int64_t SystemClock::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SystemClock::SleepMs(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ShellCommandRunner::Run(const std::string& command, const Environment& extra) {
  // The process environment with the event's variables put over it.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    if (eq == nullptr) continue;
    merged[std::string(*entry, static_cast<std::size_t>(eq - *entry))] = eq + 1;
  }
  for (const auto& [name, value] : extra) merged[name] = value;
  std::vector<std::string> lines;
  lines.reserve(merged.size());
  for (const auto& [name, value] : merged) lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& line : lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

#ifdef DUOMARK_WITH_EMULATOR_EVENTS
namespace {

class EmulatorEventSource : public DeviceEventSource {
 public:
  bool Open(const std::string& dir) { return listener_.Open(dir); }

  std::optional<emu::DiskEvent> Wait(std::int64_t timeoutMs) override {
    if (auto event = listener_.ReadPending()) return event;
    pollfd fd{listener_.Fd(), POLLIN, 0};
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 0, 60'000));
    // An interrupted wait returns at once, so a stop request is seen quickly.
    if (::poll(&fd, 1, timeout) <= 0) return std::nullopt;
    return listener_.ReadPending();
  }

 private:
  emu::EventListener listener_;
};

}  // namespace

std::unique_ptr<DeviceEventSource> OpenEmulatorEvents(const std::string& stateDir) {
  auto source = std::make_unique<EmulatorEventSource>();
  if (stateDir.empty() || !source->Open(stateDir)) return nullptr;
  return source;
}

std::unique_ptr<DeviceEventSource> OpenEmulatorEvents() { return OpenEmulatorEvents(emu::EmulatorStateDir()); }
#else
std::unique_ptr<DeviceEventSource> OpenEmulatorEvents(const std::string&) { return nullptr; }
std::unique_ptr<DeviceEventSource> OpenEmulatorEvents() { return nullptr; }
#endif

}  // namespace duomark::cli
