// Arrival and removal notifications of the emulated enclosures, which have no
// kernel device of their own.
#pragma once

#include <QString>

#include "app/platform/DeviceChangeSource.h"
#include "emulator/EventChannel.h"

class QSocketNotifier;

namespace duomark::app {

class EmulatorEventSource : public DeviceChangeSource {
  Q_OBJECT
 public:
  explicit EmulatorEventSource(QObject* parent = nullptr);
  ~EmulatorEventSource() override;
  bool Open(const QString& stateDir);

 private:
  void OnReadable();

  emu::EventListener listener_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace duomark::app
