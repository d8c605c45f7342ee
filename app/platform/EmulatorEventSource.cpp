#include "app/platform/EmulatorEventSource.h"

#include <QSocketNotifier>

namespace duomark::app {

EmulatorEventSource::EmulatorEventSource(QObject* parent) : DeviceChangeSource(parent) {}

EmulatorEventSource::~EmulatorEventSource() {
  delete notifier_;
  listener_.Close();
}

bool EmulatorEventSource::Open(const QString& stateDir) {
  if (!listener_.Open(stateDir.toStdString())) return false;
  notifier_ = new QSocketNotifier(listener_.Fd(), QSocketNotifier::Read);
  connect(notifier_, &QSocketNotifier::activated, this, &EmulatorEventSource::OnReadable);
  return true;
}

void EmulatorEventSource::OnReadable() {
  while (auto event = listener_.ReadPending()) {
    emit deviceChanged(event->kind == emu::DiskEvent::Kind::Arrival ? DeviceChange::Arrival
                                                                     : DeviceChange::Removal);
  }
}

}  // namespace duomark::app
