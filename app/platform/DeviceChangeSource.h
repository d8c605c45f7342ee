// Sources of disk arrival and removal events. Each one stays registered for as
// long as the object lives; destroying it unregisters it.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

class QWidget;

namespace duomark::app {

enum class DeviceChange { Arrival, Removal };

class DeviceChangeSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 Q_SIGNALS:
  void deviceChanged(duomark::app::DeviceChange change);
};

using DeviceChangeSources = std::vector<std::unique_ptr<DeviceChangeSource>>;

// What the platform offers for `window`: on Linux the udev block-disk monitor and,
// where the emulator is built, the emulated enclosures' notifications; on Windows the disk-interface
// notification of the window. Sources that cannot be made are left out silently:
// discovery then runs only at start and on Refresh.
DeviceChangeSources RegisterDiskNotification(QWidget* window);

}  // namespace duomark::app
