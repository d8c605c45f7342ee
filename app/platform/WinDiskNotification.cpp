// Disk-interface notifications as window messages of the main window.
#include <windows.h>
#include <dbt.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>
#include <cstring>

#include "app/platform/DeviceChangeSource.h"

namespace duomark::app {

namespace {

// The disk device interface class {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}.
constexpr GUID kDiskInterfaceClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

class WinDiskNotification : public DeviceChangeSource, public QAbstractNativeEventFilter {
 public:
  explicit WinDiskNotification(QWidget* window) : window_(reinterpret_cast<HWND>(window->winId())) {}

  ~WinDiskNotification() override {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (handle_ != nullptr) UnregisterDeviceNotification(handle_);
  }

  bool Register() {
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kDiskInterfaceClass;
    handle_ = RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (handle_ == nullptr) return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != window_ || msg->message != WM_DEVICECHANGE) return false;
    // The device record in lParam is never needed: any disk counts.
    if (msg->wParam == DBT_DEVICEARRIVAL) Q_EMIT deviceChanged(DeviceChange::Arrival);
    if (msg->wParam == DBT_DEVICEREMOVECOMPLETE) Q_EMIT deviceChanged(DeviceChange::Removal);
    return false;
  }

 private:
  HWND window_;
  HDEVNOTIFY handle_ = nullptr;
};

}  // namespace

DeviceChangeSources RegisterDiskNotification(QWidget* window) {
  DeviceChangeSources sources;
  auto notification = std::make_unique<WinDiskNotification>(window);
  if (notification->Register()) sources.push_back(std::move(notification));
  return sources;
}

}  // namespace duomark::app
