// Built without the emulator: `duomark watch` hears no emulated events.
#include "cli/Services.h"

namespace duomark::cli {

std::unique_ptr<DeviceEventSource> OpenEmulatorEvents(const std::string&) { return nullptr; }
std::unique_ptr<DeviceEventSource> OpenEmulatorEvents() { return nullptr; }

}  // namespace duomark::cli
