// Defers discovery after disk arrivals and removals: one single-shot timer,
// re-armed by every event, so a burst leads to one discovery timed from its
// last event.
#pragma once

#include <QObject>
#include <QTimer>

#include "app/platform/DeviceChangeSource.h"

namespace duomark::app {

class DeviceChangeTimer : public QObject {
  Q_OBJECT

 public:
  // A new disk needs time to spin up and be read; a removal needs none.
  static constexpr int kArrivalDelayMs = 2000;
  static constexpr int kRemovalDelayMs = 200;

  explicit DeviceChangeTimer(QObject* parent = nullptr);

  void OnDeviceChange(DeviceChange change);
  // The timer's expiry: it fires once per arming.
  void Expire();

  bool IsArmed() const { return timer_.isActive(); }
  int ArmedDelay() const { return timer_.interval(); }

 Q_SIGNALS:
  void discoveryDue();

 private:
  QTimer timer_;
};

}  // namespace duomark::app
