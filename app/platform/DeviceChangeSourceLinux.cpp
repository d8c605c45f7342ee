#include <QString>

#include "app/platform/DeviceChangeSource.h"
#include "app/platform/EmulatorEventSource.h"
#include "app/platform/UdevDiskMonitor.h"

namespace duomark::app {

DeviceChangeSources RegisterDiskNotification(QWidget*) {
  DeviceChangeSources sources;
  auto udev = std::make_unique<UdevDiskMonitor>();
  if (udev->Open()) sources.push_back(std::move(udev));
  auto emulated = std::make_unique<EmulatorEventSource>();
  if (emulated->Open(QString::fromStdString(emu::EmulatorStateDir()))) sources.push_back(std::move(emulated));
  return sources;
}

}  // namespace duomark::app
