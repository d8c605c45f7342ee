// The emulated enclosures' arrival and removal events, for `duomark watch`: an optional
// piece, built only beside the emulator. Windows has no such channel: the emulated
// enclosures there stay silent, as the window takes the system's own notifications.
#include <algorithm>

#include "cli/Services.h"

#ifndef _WIN32
#include <poll.h>

#include "emulator/EventChannel.h"
#endif

namespace duomark::cli {

#ifndef _WIN32
namespace {

class EmulatorEventSource : public DeviceEventSource {
 public:
  bool Open(const std::string& dir) { return listener_.Open(dir); }

  std::optional<DeviceChange> Wait(std::int64_t timeoutMs) override {
    if (auto event = listener_.ReadPending()) return Converted(*event);
    pollfd fd{listener_.Fd(), POLLIN, 0};
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 0, 60'000));
    // An interrupted wait returns at once, so a stop request is seen quickly.
    if (::poll(&fd, 1, timeout) <= 0) return std::nullopt;
    if (auto event = listener_.ReadPending()) return Converted(*event);
    return std::nullopt;
  }

 private:
  static DeviceChange Converted(const emu::DiskEvent& event) {
    return {event.kind == emu::DiskEvent::Kind::Arrival ? DeviceChange::Kind::Arrival : DeviceChange::Kind::Removal,
            event.device, event.port};
  }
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
