// The window while its session's worker talks to the bridge: it keeps drawing, tells
// what it waits for, starts nothing else, and what falls due meanwhile comes after.
// Against emulated enclosures whose commands the emulator holds, as a failing disk does.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

#include "EmulatedWindow.h"
#include "ui_MainWindow.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

const QString kConfirm = QStringLiteral("All Data on Disk will be lost. Proceed?");
// Long enough for the line to show and be read a few times.
constexpr int kHeldMs = 900;

// Counts the paint events of a window while it waits.
class PaintsWhileWaiting : public QObject {
 public:
  explicit PaintsWhileWaiting(MainWindow& window) : window_(window) { window_.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && window_.waiting()) ++count;
    return false;
  }

 private:
  MainWindow& window_;
};

// Runs `whileWaiting` every 20 ms during `operation` while the window waits, and
// collects what the activity line shows.
QStringList LinesDuring(EmulatedWindow& e, const std::function<void()>& operation,
                        const std::function<void()>& whileWaiting = {}) {
  QStringList lines;
  QTimer probe;
  probe.setInterval(20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!e.window->waiting()) return;
    QLabel* line = e.window->ui().activityLabel;
    if (line->isVisible() && (lines.isEmpty() || lines.last() != line->text())) lines << line->text();
    if (whileWaiting) whileWaiting();
  });
  probe.start();
  operation();
  probe.stop();
  return lines;
}

}  // namespace

class WaitingWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() {
    const QString fault = LibraryCalls::ThreadFault(std::this_thread::get_id());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
  void aHeldCommandLeavesTheWindowDrawingAndStartsNothingElse();
  void eachOperationTellsHowFarItHasCome_data();
  void eachOperationTellsHowFarItHasCome();
  void aTimerThatFallsDueMeanwhileRunsAfterTheOperation();
  void theLineIsInTheWindowsLanguage();
};

void WaitingWindowTest::aHeldCommandLeavesTheWindowDrawingAndStartsNothingElse() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();
  QVERIFY(e.Emu("hang 1 warm-boot --ms " + std::to_string(kHeldMs)));
  const int discoveries = e.window->discoveryCount();
  int discoveriesMeanwhile = -1;
  PaintsWhileWaiting paints(*e.window);
  bool tried = false;
  QString closingLine;

  e.prompter.answers = {true};
  const QStringList lines = LinesDuring(
      e, [&] { QTest::mouseClick(u.applyButton, Qt::LeftButton); },
      [&] {
        e.window->update();
        if (tried) return;
        tried = true;
        // The user's clicks, and a click from code, start nothing while the window waits.
        QTest::mouseClick(u.raid0Choice, Qt::LeftButton);
        QTest::mouseClick(u.refreshButton, Qt::LeftButton);
        u.refreshButton->click();
        u.applyButton->click();
        discoveriesMeanwhile = e.window->discoveryCount();
        // Closing waits for the work: a create is not cut off half way, and the line says
        // so at once.
        e.window->close();
        closingLine = u.activityLabel->isVisible() ? u.activityLabel->text() : QString();
      });
  QVERIFY(tried);
  QVERIFY2(paints.count > 3, qPrintable(QString::number(paints.count)));
  QCOMPARE(closingLine, QStringLiteral("The window closes once the work is done."));
  QCOMPARE(lines.last(), closingLine);
  QVERIFY(!u.activityLabel->isVisible());
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(discoveriesMeanwhile, discoveries);
  QVERIFY(u.raid1Choice->isChecked());
  QCOMPARE(e.Disk(1)["sector"]["valid"], true);
  QCOMPARE(e.Disk(2)["sector"]["valid"], true);
  QTRY_VERIFY(!e.window->isVisible());
}

void WaitingWindowTest::eachOperationTellsHowFarItHasCome_data() {
  QTest::addColumn<QString>("state");
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("held");
  QTest::addColumn<QString>("shown");  // while the held command waits
  // A mode change writes and flushes both members' sectors, blanks LBA 0-63 of each and
  // flushes it, then restarts the enclosure: 2 x (2 + 65) + 1.
  QTest::newRow("create") << "two blank disks" << "create" << "warm-boot" << "Restarting the enclosure, 135 of 135";
  QTest::newRow("create, a configuration write held")
      << "two blank disks" << "create" << "config-write --disk 2" << "Writing disk 2, 3 of 135";
  // A healthy mirror keeps LBA 0: two sectors, two flushes, the restart.
  QTest::newRow("delete the array") << "mirror" << "delete array" << "warm-boot"
                                    << "Restarting the enclosure, 5 of 5";
  // A degraded member loses LBA 0 too.
  QTest::newRow("delete one disk") << "degraded pair" << "delete disk 1" << "warm-boot"
                                   << "Restarting the enclosure, 4 of 4";
  QTest::newRow("rebuild") << "degraded pair" << "rebuild from disk 1" << "warm-boot"
                           << "Restarting the enclosure, 5 of 5";
  QTest::newRow("warm boot") << "mirror" << "warm boot" << "warm-boot" << "Restarting the enclosure, 1 of 1";
  // What the window waits for without a count: a discovery whose enclosure list is held.
  QTest::newRow("refresh") << "mirror" << "refresh" << "list" << "Asking the bridge";
}

void WaitingWindowTest::eachOperationTellsHowFarItHasCome() {
  QFETCH(QString, state);
  QFETCH(QString, operation);
  QFETCH(QString, held);
  QFETCH(QString, shown);
  EmulatedWindow e;
  if (state == QLatin1String("two blank disks")) {
    QVERIFY(e.AddEnclosureWithTwoDisks());
    e.Start();
  } else if (state == QLatin1String("mirror")) {
    QVERIFY(e.StartWithMirror());
  } else {
    QVERIFY(e.StartWithDegradedPair());
  }
  auto& u = e.window->ui();
  QVERIFY(e.Emu("hang 1 " + held.toStdString() + " --ms " + std::to_string(kHeldMs)));
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  QAbstractButton* button = operation == QLatin1String("create")                ? u.applyButton
                            : operation == QLatin1String("delete array")        ? u.deleteArrayButton
                            : operation == QLatin1String("delete disk 1")       ? u.disk1DeleteButton
                            : operation == QLatin1String("rebuild from disk 1") ? u.rebuild1To2Button
                            : operation == QLatin1String("warm boot")           ? u.warmBootButton
                                                                                : u.refreshButton;
  QVERIFY(button->isEnabled());
  // Hidden buttons are pressed from code, as no mouse reaches them.
  const QStringList lines = LinesDuring(e, [&] { button->click(); });
  QVERIFY2(lines.contains(shown), qPrintable(lines.join(QStringLiteral(" | "))));
  QVERIFY(!u.activityLabel->isVisible());
  // Counts are of this operation's own total, and never pass it.
  const QRegularExpression count(QStringLiteral(", (\\d+) of (\\d+)$"));
  const QRegularExpressionMatch expected = count.match(shown);
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = count.match(line);
    if (!m.hasMatch()) continue;
    QVERIFY2(expected.hasMatch() && m.captured(2) == expected.captured(2), qPrintable(line));
    QVERIFY2(m.captured(1).toInt() <= m.captured(2).toInt(), qPrintable(line));
  }
}

void WaitingWindowTest::theLineIsInTheWindowsLanguage() {
  EmulatedWindow e;
  e.locale = 1031;
  e.textFolder = QStringLiteral(DUOMARK_TRANSLATIONS_DIR);
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  QVERIFY(e.Emu("hang 1 config-write --disk 2 --ms " + std::to_string(kHeldMs)));
  e.prompter.answers = {true};
  const QStringList lines = LinesDuring(e, [&] { e.window->ui().applyButton->click(); });
  QVERIFY2(lines.contains(QStringLiteral("Schreiben auf Festplatte 2, 3 von 135")),
           qPrintable(lines.join(QStringLiteral(" | "))));
}

void WaitingWindowTest::aTimerThatFallsDueMeanwhileRunsAfterTheOperation() {
  EmulatedWindow e;
  QVERIFY(e.StartWithDegradedPair());
  auto& u = e.window->ui();
  // One disk's delete leaves the hot-swap watch running.
  QVERIFY(e.window->hotSwapTimer().isActive());
  QVERIFY(e.Emu("hang 1 config-write --disk 1 --ms " + std::to_string(kHeldMs)));
  std::size_t callsWhenDue = 0;
  e.prompter.answers = {true};
  LinesDuring(
      e, [&] { QTest::mouseClick(u.disk1DeleteButton, Qt::LeftButton); },
      [&] {
        if (callsWhenDue != 0) return;
        callsWhenDue = LibraryCalls::Calls().size();
        e.window->onHotSwapTick();  // the watch's timer falls due
      });
  QVERIFY(callsWhenDue > 0);
  // The tick came after the operation's last command, the warm boot (FF 05 40), and found
  // the enclosure restarting: its watch waits for its return, and nothing follows.
  const std::vector<LibraryCalls::Call> calls = LibraryCalls::Calls();
  QVERIFY(calls.size() >= callsWhenDue + 1);
  QCOMPARE(calls.back().cdbOpcode, 0xFF);
  QVERIFY(!e.window->hotSwapTimer().isActive());
}

QTEST_MAIN(WaitingWindowTest)
#include "WaitingWindowTest.moc"
