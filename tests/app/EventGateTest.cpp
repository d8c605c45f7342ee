// The event gate on its own: what falls due while a handler runs is held and run after
// it, a discovery makes the held ticks needless, and a stopped timer's tick is dropped.
#include <QtTest>
#include <stdexcept>

#include "app/window/EventGate.h"

using namespace duomark::app;

namespace {

// Fake handlers that log what runs. A step list says what happens while a handler
// runs: an event falls due, a timer is stopped, or a nested handler runs.
struct Gate {
  QStringList log;
  // These flags answer the gate's question of whether each timer still runs; a held tick whose
  // timer has stopped is dropped.
  bool pollTimer = true;
  bool hotSwapTimer = true;
  QStringList duringDiscovery;  // what happens while the first discovery runs
  // The gate takes the discovery handler, then the poll and hot-swap handlers, each paired with
  // its "timer running" check.
  EventGate gate{[this] {
                   log << QStringLiteral("discovery");
                   // std::exchange empties duringDiscovery, so a later discovery does not play the
                   // same steps again.
                   steps(std::exchange(duringDiscovery, {}));
                 },
                 {[this] { log << QStringLiteral("poll"); }, [this] { return pollTimer; }},
                 {[this] { log << QStringLiteral("hot-swap check"); }, [this] { return hotSwapTimer; }}};

  void steps(const QStringList& list) {
    for (const QString& step : list) {
      if (step == QLatin1String("discovery due")) gate.discoveryDue();
      if (step == QLatin1String("poll due")) gate.pollDue();
      if (step == QLatin1String("hot-swap due")) gate.hotSwapCheckDue();
      if (step == QLatin1String("poll timer stops")) pollTimer = false;
      if (step == QLatin1String("hot-swap timer stops")) hotSwapTimer = false;
      // Dispatches a handler from inside the one already running, to show that held work waits
      // until the outermost handler ends.
      if (step == QLatin1String("nested handler")) gate.dispatch([this] { log << QStringLiteral("nested"); });
    }
  }
};

}  // namespace

class EventGateTest : public QObject {
  Q_OBJECT

 private slots:
  void whatFallsDueDuringAHandlerRunsAfterIt_data();
  void whatFallsDueDuringAHandlerRunsAfterIt();
  void aTickBetweenHandlersRunsAtOnce();
  void aHandlerThatThrowsLeavesTheGateOpen();
};

void EventGateTest::whatFallsDueDuringAHandlerRunsAfterIt_data() {
  // The steps in during are played inside the outer handler. The steps in duringDiscovery are
  // played inside the held discovery when it runs.
  QTest::addColumn<QStringList>("during");
  QTest::addColumn<QStringList>("duringDiscovery");
  QTest::addColumn<QStringList>("ran");  // the handler's own log is "handler" ... "handler done"
  const QString handler = QStringLiteral("handler");
  const QString done = QStringLiteral("handler done");
  QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{handler, done};
  QTest::newRow("a poll tick") << QStringList{"poll due"} << QStringList{} << QStringList{handler, done, "poll"};
  // Held ticks run in a fixed order, the poll before the hot-swap check, whatever order they fell
  // due in.
  QTest::newRow("ticks of both timers, the poll first")
      << QStringList{"hot-swap due", "poll due"} << QStringList{}
      << QStringList{handler, done, "poll", "hot-swap check"};
  QTest::newRow("repeated ticks run once")
      << QStringList{"poll due", "poll due", "hot-swap due", "hot-swap due"} << QStringList{}
      << QStringList{handler, done, "poll", "hot-swap check"};
  // Once a discovery is held, the poll and hot-swap ticks held beside it are dropped: only
  // "discovery" follows "handler done".
  QTest::newRow("a discovery makes held ticks needless")
      << QStringList{"poll due", "discovery due", "hot-swap due"} << QStringList{}
      << QStringList{handler, done, "discovery"};
  QTest::newRow("repeated discoveries run once")
      << QStringList{"discovery due", "discovery due"} << QStringList{} << QStringList{handler, done, "discovery"};
  // Ticks that fall due while the held discovery runs are themselves held, then run after it in
  // the fixed order.
  QTest::newRow("ticks during the held discovery run after it")
      << QStringList{"discovery due"} << QStringList{"hot-swap due", "poll due"}
      << QStringList{handler, done, "discovery", "poll", "hot-swap check"};
  QTest::newRow("the handler stopped the poll timer")
      << QStringList{"poll due", "hot-swap due", "poll timer stops"} << QStringList{}
      << QStringList{handler, done, "hot-swap check"};
  QTest::newRow("the handler stopped the hot-swap timer")
      << QStringList{"poll due", "hot-swap due", "hot-swap timer stops"} << QStringList{}
      << QStringList{handler, done, "poll"};
  QTest::newRow("held through a nested handler, run after the outer one")
      << QStringList{"poll due", "nested handler"} << QStringList{} << QStringList{handler, "nested", done, "poll"};
}

void EventGateTest::whatFallsDueDuringAHandlerRunsAfterIt() {
  QFETCH(QStringList, during);
  QFETCH(QStringList, duringDiscovery);
  QFETCH(QStringList, ran);
  Gate g;
  g.duringDiscovery = duringDiscovery;
  bool inside = false;
  g.gate.dispatch([&] {
    g.log << QStringLiteral("handler");
    g.steps(during);
    // inHandler is sampled while the handler runs, so the test can show it is true inside and
    // false once dispatch returns.
    inside = g.gate.inHandler();
    g.log << QStringLiteral("handler done");
  });
  QVERIFY(inside);
  QVERIFY(!g.gate.inHandler());
  QCOMPARE(g.log, ran);
}

// Outside any handler nothing is held: each due call runs its handler at once, in the order it was
// called.
void EventGateTest::aTickBetweenHandlersRunsAtOnce() {
  Gate g;
  g.steps({"poll due", "hot-swap due", "discovery due"});
  QCOMPARE(g.log, QStringList({"poll", "hot-swap check", "discovery"}));
}

void EventGateTest::aHandlerThatThrowsLeavesTheGateOpen() {
  Gate g;
  // The exception passes out of dispatch to the caller.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, g.gate.dispatch([] { throw std::runtime_error("shown to the user"); }));
  QVERIFY(!g.gate.inHandler());
  // The gate has left its in-handler state after the throw, so this tick runs at once instead of
  // being held forever.
  g.gate.pollDue();
  QCOMPARE(g.log, QStringList{"poll"});
}

QTEST_MAIN(EventGateTest)
#include "EventGateTest.moc"
