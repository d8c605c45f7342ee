// Device changes: udev's events, the deferred discovery and its wiring to the window.
#include <QtTest>

#include "app/Program.h"
#include "app/platform/UdevDiskMonitor.h"
#include "app/window/DeviceChangeTimer.h"
#include "ShellFakes.h"
#include "ui_MainWindow.h"

using namespace duomark::app;
using namespace duomark::app::testing;

// Registers the vector type with Qt's meta-type system so that a whole burst of changes can be one
// data column of lastEventOfABurstSetsTheDelay.
Q_DECLARE_METATYPE(std::vector<DeviceChange>)

class DeviceChangeTest : public QObject {
  Q_OBJECT

 private slots:
  void udevEventsOfWholeDisksOnly_data();
  void udevEventsOfWholeDisksOnly();
  void lastEventOfABurstSetsTheDelay_data();
  void lastEventOfABurstSetsTheDelay();
  void expiryRunsOneDiscovery();
  void windowDefersDiscoveryAfterEvents();
  void removalDiscoveryFiresOnItsOwn();
};

void DeviceChangeTest::udevEventsOfWholeDisksOnly_data() {
  QTest::addColumn<QByteArray>("action");
  QTest::addColumn<QByteArray>("subsystem");
  QTest::addColumn<QByteArray>("devtype");
  // The expected change is held as an int so that -1 can stand for no change. Otherwise the column
  // holds the DeviceChange value cast to int, and the test casts its result the same way before
  // comparing.
  QTest::addColumn<int>("expected");  // -1 nothing, else DeviceChange
  QTest::newRow("disk added") << QByteArray("add") << QByteArray("block") << QByteArray("disk") << int(DeviceChange::Arrival);
  QTest::newRow("disk removed") << QByteArray("remove") << QByteArray("block") << QByteArray("disk") << int(DeviceChange::Removal);
  // Only "add" and "remove" count. A "change" event on a whole disk yields nothing, just as a
  // partition, a USB device or a missing devtype do.
  QTest::newRow("disk changed") << QByteArray("change") << QByteArray("block") << QByteArray("disk") << -1;
  QTest::newRow("partition added") << QByteArray("add") << QByteArray("block") << QByteArray("partition") << -1;
  QTest::newRow("usb device added") << QByteArray("add") << QByteArray("usb") << QByteArray("usb_device") << -1;
  QTest::newRow("no devtype") << QByteArray("add") << QByteArray("block") << QByteArray() << -1;
}

void DeviceChangeTest::udevEventsOfWholeDisksOnly() {
  QFETCH(QByteArray, action);
  QFETCH(QByteArray, subsystem);
  QFETCH(QByteArray, devtype);
  QFETCH(int, expected);
  const auto change = DeviceChangeForUdev(action.constData(), subsystem.constData(),
                                          devtype.isNull() ? nullptr : devtype.constData());
  // An empty optional becomes -1, so a row expecting nothing fails if any change comes back.
  QCOMPARE(change ? int(*change) : -1, expected);
}

void DeviceChangeTest::lastEventOfABurstSetsTheDelay_data() {
  QTest::addColumn<std::vector<DeviceChange>>("burst");
  QTest::addColumn<int>("delay");
  using C = DeviceChange;
  // Arrival arms a 2000 ms delay and Removal a 200 ms one. The delay comes from the last event of
  // the burst, so four events ending in Arrival give 2000.
  QTest::newRow("arrival") << std::vector{C::Arrival} << 2000;
  QTest::newRow("removal") << std::vector{C::Removal} << 200;
  QTest::newRow("arrival then removal") << std::vector{C::Arrival, C::Removal} << 200;
  QTest::newRow("warm boot: removals then arrivals") << std::vector{C::Removal, C::Removal, C::Arrival, C::Arrival} << 2000;
}

void DeviceChangeTest::lastEventOfABurstSetsTheDelay() {
  QFETCH(std::vector<DeviceChange>, burst);
  QFETCH(int, delay);
  DeviceChangeTimer timer;
  QSignalSpy due(&timer, &DeviceChangeTimer::discoveryDue);
  QVERIFY(!timer.IsArmed());
  for (DeviceChange change : burst) timer.OnDeviceChange(change);
  QVERIFY(timer.IsArmed());
  QCOMPARE(timer.ArmedDelay(), delay);
  // Events only arm the timer; discoveryDue is emitted only when the timer expires.
  QCOMPARE(due.count(), 0);
}

void DeviceChangeTest::expiryRunsOneDiscovery() {
  DeviceChangeTimer timer;
  QSignalSpy due(&timer, &DeviceChangeTimer::discoveryDue);
  timer.OnDeviceChange(DeviceChange::Arrival);
  timer.OnDeviceChange(DeviceChange::Arrival);
  // Expire stands in for the timer running out. The two arrivals produce one discovery, and the
  // timer is disarmed afterwards.
  timer.Expire();
  QCOMPARE(due.count(), 1);
  QVERIFY(!timer.IsArmed());
}

void DeviceChangeTest::windowDefersDiscoveryAfterEvents() {
  FakeShell shell;
  const std::unique_ptr<MainWindow> window = StartMainWindow(shell.Services());
  // The window's start is expected to have set shell.source, which the test then fires events
  // through.
  QVERIFY(shell.source != nullptr);
  QVERIFY(WaitForFirstDiscovery(*window));
  QCOMPARE(window->discoveryCount(), 1);  // the one of the first show

  shell.source->Fire(DeviceChange::Removal);
  shell.source->Fire(DeviceChange::Arrival);
  QVERIFY(window->changeTimer().IsArmed());
  // Removal followed by Arrival ends with an arrival, so the delay is 2000 and no discovery runs
  // before expiry.
  QCOMPARE(window->changeTimer().ArmedDelay(), 2000);
  QCOMPARE(window->discoveryCount(), 1);

  window->changeTimer().Expire();
  QCOMPARE(window->discoveryCount(), 2);
  QVERIFY(!window->changeTimer().IsArmed());
  // Refresh runs discovery without touching the timer.
  shell.source->Fire(DeviceChange::Removal);
  window->ui().refreshButton->click();
  QCOMPARE(window->discoveryCount(), 3);
  QVERIFY(window->changeTimer().IsArmed());
}

void DeviceChangeTest::removalDiscoveryFiresOnItsOwn() {
  FakeShell shell;
  const std::unique_ptr<MainWindow> window = StartMainWindow(shell.Services());
  QVERIFY(WaitForFirstDiscovery(*window));
  shell.source->Fire(DeviceChange::Removal);
  // Nothing calls Expire here, so the 200 ms removal delay has to run out on its own while QTRY
  // spins the event loop, waiting up to 5000 ms.
  QTRY_COMPARE_WITH_TIMEOUT(window->discoveryCount(), 2, 5000);
  QVERIFY(!window->changeTimer().IsArmed());
}

QTEST_MAIN(DeviceChangeTest)
#include "DeviceChangeTest.moc"
