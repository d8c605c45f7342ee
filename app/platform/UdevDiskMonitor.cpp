/*
 * Turns udev netlink events on whole block disks into deviceChanged signals. Open sets up the udev
 * context, the monitor and a socket notifier on the monitor's descriptor, in that order. Each
 * wake-up then drains the queued devices through DeviceChangeForUdev. The destructor frees
 * whatever Open got, even after a partial failure.
 */
#include "app/platform/UdevDiskMonitor.h"

#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>

namespace duomark::app {

std::optional<DeviceChange> DeviceChangeForUdev(const char* action, const char* subsystem,
                                                const char* devtype) {
  // udev may leave any of these unset; such an event causes nothing.
  if (action == nullptr || subsystem == nullptr || devtype == nullptr) return std::nullopt;
  // Partitions have another devtype and are dropped, as are other subsystems.
  if (std::strcmp(subsystem, "block") != 0 || std::strcmp(devtype, "disk") != 0) return std::nullopt;
  if (std::strcmp(action, "add") == 0) return DeviceChange::Arrival;
  if (std::strcmp(action, "remove") == 0) return DeviceChange::Removal;
  // Other actions, such as "change", are no arrival or removal.
  return std::nullopt;
}

UdevDiskMonitor::UdevDiskMonitor(QObject* parent) : DeviceChangeSource(parent) {}

UdevDiskMonitor::~UdevDiskMonitor() {
  // The notifier goes first, so it never watches the descriptor of a monitor already freed.
  delete notifier_;
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

bool UdevDiskMonitor::Open() {
  udev_ = udev_new();
  if (udev_ == nullptr) return false;
  // Without a running udevd (containers) its netlink group stays silent, while
  // the kernel's own events still arrive.
  const char* source = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  monitor_ = udev_monitor_new_from_netlink(udev_, source);
  if (monitor_ == nullptr) return false;
  udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk");
  if (udev_monitor_enable_receiving(monitor_) < 0) return false;
  const int fd = udev_monitor_get_fd(monitor_);
  if (fd < 0) return false;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
  connect(notifier_, &QSocketNotifier::activated, this, &UdevDiskMonitor::OnReadable);
  return true;
}

void UdevDiskMonitor::OnReadable() {
  // Reads until no device is left, so one wake-up handles every queued event.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    // The kernel source is not filtered by udev, so the device is checked here too.
    const auto change = DeviceChangeForUdev(udev_device_get_action(device), udev_device_get_subsystem(device),
                                            udev_device_get_devtype(device));
    // Released before emitting, so a slot that throws leaves no device unreleased.
    udev_device_unref(device);
    if (change) Q_EMIT deviceChanged(*change);
  }
}

}  // namespace duomark::app
