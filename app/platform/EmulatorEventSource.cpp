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
    // Only the enclosure as a whole coming and going (plugging, warm boots) is a
    // disk change the system would report. A member pulled from or pushed into a
    // running enclosure leaves its exported volume in place; noticing that is the
    // hot-swap watch's job.
    if (event->port != -1) continue;
    Q_EMIT deviceChanged(event->kind == emu::DiskEvent::Kind::Arrival ? DeviceChange::Arrival
                                                                     : DeviceChange::Removal);
  }
}

}  // namespace duomark::app
