/*
 * Each device change restarts one single-shot timer with the arrival or removal delay; its expiry
 * emits discoveryDue once.
 */
#include "app/window/DeviceChangeTimer.h"

namespace duomark::app {

DeviceChangeTimer::DeviceChangeTimer(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &DeviceChangeTimer::Expire);
}

void DeviceChangeTimer::OnDeviceChange(DeviceChange change) {
  timer_.stop();
  timer_.start(change == DeviceChange::Arrival ? kArrivalDelayMs : kRemovalDelayMs);
}

void DeviceChangeTimer::Expire() {
  timer_.stop();
  Q_EMIT discoveryDue();
}

}  // namespace duomark::app
