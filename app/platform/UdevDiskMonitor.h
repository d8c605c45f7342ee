// Watches udev for whole block disks being added or removed.
#pragma once

#include <optional>

#include "app/platform/DeviceChangeSource.h"

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace duomark::app {

// udev's action on a whole block disk as an event; other actions and partitions
// cause nothing.
std::optional<DeviceChange> DeviceChangeForUdev(const char* action, const char* subsystem,
                                                const char* devtype);

class UdevDiskMonitor : public DeviceChangeSource {
  Q_OBJECT
 public:
  explicit UdevDiskMonitor(QObject* parent = nullptr);
  ~UdevDiskMonitor() override;
  bool Open();

 private:
  void OnReadable();

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace duomark::app
