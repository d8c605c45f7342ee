/*
 * Builds the Linux disk-change sources: the udev monitor and, when built with emulator events, the
 * emulated enclosures' listener. A source whose Open fails is left out.
 */
#include <QString>

#include "app/platform/DeviceChangeSource.h"
#include "app/platform/UdevDiskMonitor.h"
#ifdef DUOMARK_EMULATOR_EVENTS
#include "app/platform/EmulatorEventSource.h"
#endif

namespace duomark::app {

DeviceChangeSources RegisterDiskNotification(QWidget*) {
  DeviceChangeSources sources;
  auto udev = std::make_unique<UdevDiskMonitor>();
  // A monitor that fails to open is destroyed here, which frees whatever Open had got.
  if (udev->Open()) sources.push_back(std::move(udev));
#ifdef DUOMARK_EMULATOR_EVENTS
  auto emulated = std::make_unique<EmulatorEventSource>();
  if (emulated->Open(QString::fromStdString(emu::EmulatorStateDir()))) sources.push_back(std::move(emulated));
#endif
  return sources;
}

}  // namespace duomark::app
