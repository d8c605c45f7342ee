// A burst of 1,000 disk arrival and removal notifications through the emulated
// enclosures' real event channel into the window's debouncer: one discovery, timed
// from the last notification.
#include <QtTest>

#include "app/platform/EmulatorEventSource.h"
#include "app/window/DeviceChangeTimer.h"
#include "emulator/EventChannel.h"

using namespace duomark;
using namespace duomark::app;

class DeviceChangeBurstTest : public QObject {
  Q_OBJECT

 private slots:
  void thousandNotificationsGiveOneDiscovery();
};

void DeviceChangeBurstTest::thousandNotificationsGiveOneDiscovery() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  EmulatorEventSource source;
  QVERIFY(source.Open(folder.path()));
  DeviceChangeTimer timer;
  connect(&source, &DeviceChangeSource::deviceChanged, &timer, &DeviceChangeTimer::OnDeviceChange);
  QSignalSpy delivered(&source, &DeviceChangeSource::deviceChanged);
  QSignalSpy due(&timer, &DeviceChangeTimer::discoveryDue);

  // Whole enclosures going and coming (port -1), the only events the window takes as a
  // disk change. Pairs of removal and arrival, as warm boots and replugging give them, sent eight
  // at a time: a listener's socket queues only a few datagrams, and the window reads
  // them as they come. Each batch is read in one go and ends with an arrival, so the
  // debouncer is always re-armed for its longer delay in between.
  constexpr int kBurst = 1000;
  const std::string dir = folder.path().toStdString();
  for (int sent = 0; sent < kBurst;) {
    for (int k = 0; k < 8 && sent < kBurst; ++k, ++sent) {
      const bool arrival = sent % 2 == 1;
      emu::BroadcastDiskEvent(dir, {arrival ? emu::DiskEvent::Kind::Arrival : emu::DiskEvent::Kind::Removal,
                                    "usb\\vid_d3e7&pid_2b52\\BURST" + std::to_string(sent % 7), -1});
    }
    QTRY_COMPARE(delivered.count(), sent);
    QCOMPARE(due.count(), 0);
  }
  // A last removal ends the burst and sets the delay.
  emu::BroadcastDiskEvent(dir, {emu::DiskEvent::Kind::Removal, "usb\\vid_d3e7&pid_2b52\\BURST0", -1});
  QTRY_COMPARE(delivered.count(), kBurst + 1);
  QVERIFY(timer.IsArmed());
  QCOMPARE(timer.ArmedDelay(), DeviceChangeTimer::kRemovalDelayMs);
  QCOMPARE(due.count(), 0);

  // It fires once per arming: nothing is left to fire again.
  QTRY_COMPARE(due.count(), 1);
  QVERIFY(!timer.IsArmed());
}

QTEST_GUILESS_MAIN(DeviceChangeBurstTest)
#include "DeviceChangeBurstTest.moc"
