#include "cli/Services.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#if defined(DUOMARK_WITH_EMULATOR_EVENTS) && !defined(_WIN32)
#include <poll.h>
#define DUOMARK_CLI_EMULATOR_EVENTS 1
#endif

namespace duomark::cli {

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

// Windows has no such channel: the emulated enclosures there stay silent, as the
// window takes the system's own device notifications.
#ifdef DUOMARK_CLI_EMULATOR_EVENTS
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
