// The window following rebuilds, and what a failed read or a failed restart does to it,
// against emulated enclosures through the real binding of the built stand-in library.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "EmulatedWindow.h"
#include "bridge/Commands.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"
#include "ui_MainWindow.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

const QString kConfirm = QStringLiteral("All Data on Disk will be lost. Proceed?");
const QString kDegrade = QStringLiteral("Attention! RAID 1 Degrade Mode!");
const QString kHotSwap = QStringLiteral("Attention! Hot Swap.");
const QString kFinished = QStringLiteral("Rebuild Finished!");

// An enclosure with two blank 500 GB disks, restarting in 1.5 s.
bool AddEnclosure(EmulatedWindow& e, int number) {
  const std::string n = std::to_string(number);
  return e.Emu("add-enclosure --name Duomark --serial TST000" + n) &&
         e.Emu("add-disk " + n + " 1 --sectors " + std::to_string(k500GB) + " --model ALPHA" + n + " --serial A000" + n) &&
         e.Emu("add-disk " + n + " 2 --sectors " + std::to_string(k500GB) + " --model BETA" + n + " --serial B000" + n) &&
         e.Emu("set " + n + " --boot-delay " + std::to_string(kBootDelayMs));
}

// Writes a mirror to each enclosure in discovery order through the bridge, with the
// rebuild mark on disk 1 where asked, and restarts them.
bool WriteMirrors(std::initializer_list<bool> rebuildFromDisk1) {
  const LibraryCalls::OwnCalls own;
  auto table = MakeDeviceTable();
  const Texts texts;
  RunDiscovery(*table, texts);
  int t = 0;
  for (const bool mark : rebuildFromDisk1) {
    DeviceRecord& record = table->Record(t++);
    if (!WriteRaidConfiguration(record, kModeRaid1, 0, mark ? 1 : 0, 0) || WarmBootBridge(record.DevicePath) != 1)
      return false;
  }
  return t == table->DeviceCount;
}

void Select(EmulatedWindow& e, int index) {
  QComboBox* list = e.window->ui().deviceList;
  list->setCurrentIndex(index);
  Q_EMIT list->activated(index);
}

}  // namespace

class RebuildWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The window's library calls, every one from its session's worker thread.
  void cleanup() {
    const QString fault = LibraryCalls::ThreadFault(std::this_thread::get_id());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
  void aRebuildBelowOnePercentIsNotTakenAsFinished();
  void theFiguresFollowTheWindowsLanguage_data();
  void theFiguresFollowTheWindowsLanguage();
  void aRebuildEndedSinceTheLastDiscoveryLeavesNothingStale();
  void aPulledDiskEndsAFollowedRebuild();
  void aFailedReadLeavesAHealthyMirrorAsItIs();
  void aFailedWarmBootAfterCreateIsReported();
};

// The last percentage was kept for the whole run: after following one enclosure past
// 95 %, selecting another one at 0 % ended its rebuild at once.
void RebuildWindowTest::aRebuildBelowOnePercentIsNotTakenAsFinished() {
  EmulatedWindow e;
  QVERIFY(AddEnclosure(e, 1) && AddEnclosure(e, 2));
  e.Start();
  QVERIFY(WriteMirrors({true, true}));
  QVERIFY(e.Emu("set 1 --rebuild-rate 10000000") && e.Emu("set 2 --rebuild-rate 0"));
  e.Advance(kBootDelayMs + 1);
  e.Advance(95000);  // enclosure 1 at 97 %
  auto& u = e.window->ui();
  QTest::mouseClick(u.refreshButton, Qt::LeftButton);
  QVERIFY(e.window->rebuildProgress().rebuildPollTimer().isActive());
  QCOMPARE(u.percentEdit->text(), QStringLiteral("97"));

  e.prompter.prompts.clear();
  Select(e, 1);
  QVERIFY2(!e.prompter.Texts().contains(kFinished), qPrintable(e.prompter.Texts().join(u'|')));
  QVERIFY(e.window->rebuildProgress().rebuildPollTimer().isActive());
  QCOMPARE(u.percentEdit->text(), QStringLiteral("0"));
  QCOMPARE(u.progressBar->value(), 0);
  // Back to enclosure 1: its own figures, not those of enclosure 2.
  Select(e, 0);
  QCOMPARE(u.percentEdit->text(), QStringLiteral("97"));
  QVERIFY(!e.prompter.Texts().contains(kFinished));
}

void RebuildWindowTest::theFiguresFollowTheWindowsLanguage_data() {
  QTest::addColumn<int>("locale");
  QTest::addColumn<QString>("point");
  QTest::newRow("English") << 1033 << ".";
  QTest::newRow("German") << 1031 << ",";
  QTest::newRow("French") << 1036 << ",";
  QTest::newRow("Japanese") << 1041 << ".";
}

// The fraction showed the C library's format on the way and a fixed "100.0" at the end.
void RebuildWindowTest::theFiguresFollowTheWindowsLanguage() {
  QFETCH(int, locale);
  QFETCH(QString, point);
  EmulatedWindow e;
  e.locale = locale;
  QVERIFY(AddEnclosure(e, 1));
  e.Start();
  QVERIFY(WriteMirrors({true}));
  QVERIFY(e.Emu("set 1 --rebuild-rate 10000000"));
  e.Advance(kBootDelayMs + 1);
  e.Advance(50000);  // about half way
  auto& u = e.window->ui();
  QTest::mouseClick(u.refreshButton, Qt::LeftButton);
  QVERIFY(e.window->rebuildProgress().rebuildPollTimer().isActive());
  const QRegularExpression half(QStringLiteral("^ ?\\d{1,2}") + QRegularExpression::escape(point) + QStringLiteral("\\d$"));
  QVERIFY2(half.match(u.progressEdit->text()).hasMatch(), qPrintable(u.progressEdit->text()));

  QString atTheEnd;
  e.prompter.whileOpen = [&](const PromptRecord& box) {
    if (box.text == kFinished) atTheEnd = u.progressEdit->text();
  };
  e.Advance(60000);
  e.window->onRebuildPollTick();
  QCOMPARE(atTheEnd, QStringLiteral("100") + point + QStringLiteral("0"));
}

// The status update's first poll found the rebuild over and rediscovered inside it; the
// outer update then went on with its old view: it stopped the hot-swap watch and showed
// both delete buttons of a mirror that was now healthy.
void RebuildWindowTest::aRebuildEndedSinceTheLastDiscoveryLeavesNothingStale() {
  EmulatedWindow e;
  QVERIFY(AddEnclosure(e, 1) && AddEnclosure(e, 2));
  e.Start();
  QVERIFY(WriteMirrors({false, true}));
  QVERIFY(e.Emu("set 2 --rebuild-rate 0"));
  e.Advance(kBootDelayMs + 1);
  auto& u = e.window->ui();
  QTest::mouseClick(u.refreshButton, Qt::LeftButton);
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
  QVERIFY(e.window->hotSwapTimer().isActive());

  // Enclosure 2's rebuild ends; the table still has it rebuilding.
  QVERIFY(e.Emu("set 2 --rebuild-rate 100000000000"));
  e.Advance(1000);
  e.prompter.prompts.clear();
  Select(e, 1);
  QCOMPARE(e.prompter.Texts().count(kFinished), 1);
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
  QVERIFY(!e.window->rebuildProgress().rebuildPollTimer().isActive());
  QVERIFY(e.window->hotSwapTimer().isActive());
  QVERIFY(u.disk1DeleteButton->isHidden() && u.disk2DeleteButton->isHidden());
  QVERIFY(!u.progressBar->isVisible());
}

// The hot-swap watch is off while a rebuild is followed, and a pulled member left the
// answer at 0 of 0: the window showed "Rebuilding 0.0 %" for ever.
void RebuildWindowTest::aPulledDiskEndsAFollowedRebuild() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  QVERIFY(WriteMirrors({true}));
  QVERIFY(e.Emu("set 1 --rebuild-rate 0"));
  QVERIFY(e.ReturnAfterWarmBoot());
  auto& u = e.window->ui();
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1(Rebuilding)"));
  QVERIFY(e.window->rebuildProgress().rebuildPollTimer().isActive());
  QVERIFY(!e.window->hotSwapTimer().isActive());

  e.prompter.prompts.clear();
  QVERIFY(e.Emu("pull 1 2"));
  e.window->onRebuildPollTick();
  QCOMPARE(e.prompter.Texts().count(kHotSwap), 1);
  QVERIFY(!e.window->rebuildProgress().rebuildPollTimer().isActive());
  QVERIFY(!u.progressBar->isVisible());
  QVERIFY(e.window->hotSwapTimer().isActive());
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("RAID 1 (Degrade)"));
  // The survivor no longer carries the mark: the rebuild cannot restart unseen.
  QCOMPARE(e.Disk(1)["sector"]["rebuildSource"], false);
}

// One failed IDENTIFY made disk 2 read as missing: disk 1 was stamped as a lone survivor
// and the mirror stayed degraded for good.
void RebuildWindowTest::aFailedReadLeavesAHealthyMirrorAsItIs() {
  for (const char* kind : {"identify", "config-read"}) {
    EmulatedWindow e;
    QVERIFY(e.StartWithMirror());
    const auto disk1 = e.Disk(1)["sector"];
    QVERIFY(e.Emu(std::string("fail 1 ") + kind + " --disk 2 --times 1"));
    auto& u = e.window->ui();
    QTest::mouseClick(u.refreshButton, Qt::LeftButton);
    QCOMPARE(e.Disk(1)["sector"], disk1);

    e.prompter.prompts.clear();
    QTest::mouseClick(u.refreshButton, Qt::LeftButton);
    QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
    QVERIFY(!e.prompter.Texts().contains(kDegrade));
    QCOMPARE(e.Disk(1)["sector"], disk1);
  }
}

// The enclosure that did not restart still runs its old configuration.
void RebuildWindowTest::aFailedWarmBootAfterCreateIsReported() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  QVERIFY(e.Emu("fail 1 warm-boot"));
  e.prompter.answers = {true};
  QTest::mouseClick(e.window->ui().applyButton, Qt::LeftButton);
  QCOMPARE(e.prompter.Texts(), QStringList({kConfirm, QStringLiteral("Warm Reboot Fail.")}));
  QCOMPARE(e.prompter.prompts[1].title, QString());
  QCOMPARE(e.Disk(1)["sector"]["valid"], true);
}

QTEST_MAIN(RebuildWindowTest)
#include "RebuildWindowTest.moc"
