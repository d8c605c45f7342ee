// Real clicks on the real window, against emulated enclosures through the real
// binding of the built stand-in library. Questions are answered by the test.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

#include "EmulatedWindow.h"
#include "app/window/RaidInfoDialog.h"
#include "bridge/EnclosureLockFolder.h"
#include "platform/EnclosureLock.h"
#include "ui_MainWindow.h"
#include "ui_RaidInfoDialog.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

const QString kConfirm = QStringLiteral("All Data on Disk will be lost. Proceed?");
const QString kDegrade = QStringLiteral("Attention! RAID 1 Degrade Mode!");
const QString kHotSwap = QStringLiteral("Attention! Hot Swap.");

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// The enclosure in one of the states the rebuild page's guard tells apart.
bool Prepare(EmulatedWindow& e, const QString& state) {
  const std::string fresh = " --sectors " + std::to_string(k500GB) + " --model GAMMA500";
  if (state == QLatin1String("no enclosure")) {
    e.Start();
  } else if (state == QLatin1String("raid 0")) {
    if (!e.AddEnclosureWithTwoDisks()) return false;
    e.Start();
    e.prompter.answers = {true};
    Click(e.window->ui().raid0Choice);
    Click(e.window->ui().applyButton);
    if (!e.ReturnAfterWarmBoot()) return false;
  } else {
    if (!e.StartWithMirror()) return false;
    if (state == QLatin1String("mirror, disk 2 pulled") && !e.Emu("pull 1 2")) return false;
    if (state == QLatin1String("mirror, disk 1 replaced") && !(e.Emu("pull 1 1") && e.Emu("add-disk 1 1" + fresh)))
      return false;
    if (state == QLatin1String("mirror, disk 2 replaced") && !(e.Emu("pull 1 2") && e.Emu("add-disk 1 2" + fresh)))
      return false;
    Click(e.window->ui().refreshButton);
  }
  e.prompter.prompts.clear();
  return e.window != nullptr;
}

// What a label showed when it was last drawn.
class DrawnText : public QObject {
 public:
  explicit DrawnText(QLabel* label) : label_(label) { label->installEventFilter(this); }
  QString text;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) text = label_->text();
    return false;
  }

 private:
  QLabel* label_;
};

// Opens a page as the user would; the other page is made current first, without the guard.
void OpenPage(QTabWidget* pages, int index) {
  pages->blockSignals(true);
  pages->setCurrentIndex(1 - index);
  pages->blockSignals(false);
  QTabBar* tabs = pages->tabBar();
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

}  // namespace

class WorkingWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The window's library calls, every one from its session's worker thread.
  void cleanup() {
    const QString fault = LibraryCalls::ThreadFault(std::this_thread::get_id());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
  void emptyEmulatorShowsNoDevice();
  void deviceTextIsShownWithItsControlsVisible();
  void createMirrorThenDeleteIt();
  void applyButtonFollowsModeAndOver2TB_data();
  void applyButtonFollowsModeAndOver2TB();
  void over2TBAsksHoweverItIsChecked_data();
  void over2TBAsksHoweverItIsChecked();
  void failedWritesAreReported();
  void hotSwapThenRebuildFromDisk2();
  void viewerShowsBothSectors();
  void theViewerShortcutDoesWhatItsButtonDoes();
  void timersAndDiscoveryWaitForAnOpenBox();
  void rebuildPageGuard_data();
  void rebuildPageGuard();
  void eachDiskButtonDeletesItsOwnDisk_data();
  void eachDiskButtonDeletesItsOwnDisk();
  void eachRebuildButtonCopiesFromItsDisk_data();
  void eachRebuildButtonCopiesFromItsDisk();
  void aRebuildFromTheDiskWithOlderDataAsksOnceMore();
  void theChosenEnclosureStaysChosenWhileItRestarts();
  void anEnclosureNotBackInTimeLeavesNothingChosen();
  void aDegradeElsewhereIsToldOnceWithoutSwitching();
  void anotherWritersLockIsToldAndNothingWritten();
  void noticesComeOverTheWholeNewView();
  void theStartUpWarningWaitsForTheWindowOnScreen();
};

void WorkingWindowTest::emptyEmulatorShowsNoDevice() {
  EmulatedWindow e;
  e.Start();
  QVERIFY(e.window);
  auto& u = e.window->ui();
  QCOMPARE(u.deviceList->count(), 1);
  QCOMPARE(u.deviceList->currentText(), QStringLiteral("No available device!!!"));
  QVERIFY(!u.deviceList->isEnabled());
  QVERIFY(!u.applyButton->isEnabled());
  QVERIFY(!u.deleteArrayButton->isEnabled());
  QVERIFY(!u.disk1CapacityBar->isVisible());
  QCOMPARE(u.deviceTree->tree()->topLevelItemCount(), 0);
  QVERIFY(e.prompter.prompts.empty());
}

void WorkingWindowTest::deviceTextIsShownWithItsControlsVisible() {
  EmulatedWindow e;
  // A name whose newline would split its list entry, a disk model whose right-to-left
  // override would draw "gnp.exe" as "exe.png", and a serial holding an isolate.
  QVERIFY(e.Emu("add-enclosure --name-hex 544f500a424f54544f4d --serial TST0001"));  // TOP LF BOTTOM
  QVERIFY(e.Emu("add-disk 1 1 --sectors " + std::to_string(k500GB) +
                " --model-hex e280ae676e702e657865 --serial-hex 41e281a842"));  // RLO gnp.exe; A FSI B
  QVERIFY(e.Emu("add-disk 1 2 --sectors " + std::to_string(k500GB) + " --model BETA500 --serial B0002"));
  e.Start();
  QVERIFY(e.window);
  auto& u = e.window->ui();
  QCOMPARE(u.deviceList->itemText(0), QStringLiteral("TOP\\x0aBOTTOM    (SN: 0xTST0001)"));
  QCOMPARE(u.disk1ModelEdit->text(), QStringLiteral("\\u202egnp.exe"));
  QCOMPARE(u.disk1SerialEdit->text(), QStringLiteral("A\\u2068B"));
  QStringList nodes;
  std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
    nodes << item->text(0);
    for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
  };
  for (int i = 0; i < u.deviceTree->tree()->topLevelItemCount(); ++i) collect(u.deviceTree->tree()->topLevelItem(i));
  QVERIFY2(nodes.filter(QStringLiteral("\\u202egnp.exe")).size() == 1, qPrintable(nodes.join(QLatin1Char('|'))));
  for (const QString& text : nodes) {
    QVERIFY2(!text.contains(QChar(0x202E)) && !text.contains(QLatin1Char('\n')), qPrintable(text));
  }
}

void WorkingWindowTest::createMirrorThenDeleteIt() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();
  QCOMPARE(u.deviceList->count(), 1);
  QCOMPARE(u.deviceList->itemText(0), QStringLiteral("DUOMARK    (SN: 0xTST0001)"));
  QCOMPARE(u.deviceTree->tree()->topLevelItem(0)->text(0), QStringLiteral("Device 1 (USB)"));
  QVERIFY(u.deviceTree->tree()->topLevelItem(0)->isExpanded());
  QCOMPARE(u.disk1ModelEdit->text(), QStringLiteral("ALPHA500"));
  QCOMPARE(u.disk2SerialEdit->text(), QStringLiteral("B0002"));
  QCOMPARE(u.disk1SizeEdit->text(), QStringLiteral("465 GB"));
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("JBOD"));
  QVERIFY(u.raid1Choice->isChecked());
  QVERIFY(u.applyButton->isEnabled());

  // No: nothing is written and the enclosure is not restarted.
  e.prompter.answers = {false};
  Click(u.applyButton);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(e.Disk(1)["sector"]["valid"], false);

  // The question names the enclosure, the change and whose data is lost, and Return says No.
  QCOMPARE(e.prompter.prompts[0].details.informative,
           QStringLiteral("Enclosure SN TST0001: JBOD -> RAID 1. The data on Disk1, Disk2 will be lost."));
  QVERIFY(e.prompter.prompts[0].details.defaultNo);

  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.applyButton);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  // The window does not refresh by itself: the enclosure's return brings discovery.
  // Meanwhile it is restarting.
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("Restarting"));
  QVERIFY(e.ReturnAfterWarmBoot());
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
  QVERIFY(u.arrayModeLabel->isVisible());
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("RAID 1"));
  QCOMPARE(u.disk2ModeEdit->text(), QStringLiteral("RAID 1"));
  QVERIFY(u.disk1CapacityBar->isVisible() && !u.disk2CapacityBar->isVisible());
  QCOMPARE(u.disk1CapacityLabel->text(), QStringLiteral("465 GB"));
  QVERIFY(!u.includeMbrCheck->isChecked());
  QVERIFY(!u.disk1DeleteButton->isVisible() && !u.disk2DeleteButton->isVisible());
  QVERIFY(e.window->hotSwapTimer().isActive());
  QCOMPARE(e.prompter.prompts.size(), size_t(1));  // a healthy mirror raises no warning

  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.deleteArrayButton);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(e.prompter.prompts[0].details.informative,
           QStringLiteral("Enclosure SN TST0001: RAID 1 -> Not Config. No disk's data is lost."));
  QVERIFY(e.prompter.prompts[0].details.defaultNo);
  QVERIFY(!e.window->hotSwapTimer().isActive());
  QVERIFY(e.ReturnAfterWarmBoot());
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("Not Config."));
  QCOMPARE(u.disk2ModeEdit->text(), QStringLiteral("Not Config."));
  QVERIFY(!u.deleteArrayButton->isVisible());
  QCOMPARE(e.Disk(1)["sector"]["valid"], false);
  QCOMPARE(e.Disk(2)["sector"]["valid"], false);
}

void WorkingWindowTest::applyButtonFollowsModeAndOver2TB_data() {
  QTest::addColumn<bool>("secondDisk");
  QTest::addColumn<int>("choice");
  QTest::addColumn<bool>("answerOver2TB");
  QTest::addColumn<bool>("enabledBefore");
  QTest::addColumn<bool>("enabledAfter");
  QTest::newRow("two disks, raid 0") << true << 0 << true << true << true;
  QTest::newRow("one disk, raid 0") << false << 0 << true << false << false;
  QTest::newRow("one disk, span") << false << 2 << true << false << false;
  QTest::newRow("one disk, jbod, yes to over 2TB") << false << 3 << true << false << true;
  QTest::newRow("two disks, jbod, no to over 2TB") << true << 3 << false << false << false;
}

void WorkingWindowTest::applyButtonFollowsModeAndOver2TB() {
  QFETCH(bool, secondDisk);
  QFETCH(int, choice);
  QFETCH(bool, answerOver2TB);
  QFETCH(bool, enabledBefore);
  QFETCH(bool, enabledAfter);
  EmulatedWindow e;
  QVERIFY(e.Emu("add-enclosure --serial ONE0001"));
  QVERIFY(e.Emu("add-disk 1 1 --sectors " + std::to_string(k500GB)));
  if (secondDisk) QVERIFY(e.Emu("add-disk 1 2 --sectors " + std::to_string(k500GB)));
  e.Start();
  auto& u = e.window->ui();
  QRadioButton* items[] = {u.raid0Choice, u.raid1Choice, u.spanChoice, u.jbodChoice};
  Click(items[choice]);
  QCOMPARE(u.applyButton->isEnabled(), enabledBefore);

  e.prompter.answers = {answerOver2TB};
  QTest::mousePress(u.over2TBCheck, Qt::RightButton);
  QTest::mouseRelease(u.over2TBCheck, Qt::RightButton);
  QCOMPARE(e.prompter.Texts(),
           QStringList{QStringLiteral("Windows XP x32 not support more than 2TB HDD. Continue?")});
  QCOMPARE(u.over2TBCheck->isChecked(), answerOver2TB);  // the press does not toggle it once more
  QCOMPARE(u.applyButton->isEnabled(), enabledAfter);

  if (!answerOver2TB) return;
  // A press on a set option clears it without a question.
  e.prompter.prompts.clear();
  Click(u.over2TBCheck);
  QVERIFY(!u.over2TBCheck->isChecked());
  QVERIFY(e.prompter.prompts.empty());
  if (choice == 3) QVERIFY(!u.applyButton->isEnabled());
}

void WorkingWindowTest::over2TBAsksHoweverItIsChecked_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("mouse") << QStringLiteral("mouse");
  QTest::newRow("Space") << QStringLiteral("Space");
  QTest::newRow("accessible press") << QAccessibleActionInterface::pressAction();
  QTest::newRow("accessible toggle") << QAccessibleActionInterface::toggleAction();
}

void WorkingWindowTest::over2TBAsksHoweverItIsChecked() {
  QFETCH(QString, way);
  EmulatedWindow e;
  QVERIFY(e.Emu("add-enclosure --serial ONE0001"));
  QVERIFY(e.Emu("add-disk 1 1 --sectors " + std::to_string(k500GB)));
  e.Start();
  auto& u = e.window->ui();
  Click(u.jbodChoice);
  QCheckBox* box = u.over2TBCheck;
  auto toggle = [&] {
    if (way == QLatin1String("mouse")) {
      QTest::mousePress(box, Qt::LeftButton);
      QTest::mouseRelease(box, Qt::LeftButton);
    } else if (way == QLatin1String("Space")) {
      box->setFocus();
      QTest::keyClick(box, Qt::Key_Space);
    } else {
      QAccessibleInterface* item = QAccessible::queryAccessibleInterface(box);
      QVERIFY(item != nullptr && item->actionInterface() != nullptr);
      item->actionInterface()->doAction(way);
    }
    // The accessible actions press or toggle a moment later.
    QTest::qWait(300);
  };
  const QString question = QStringLiteral("Windows XP x32 not support more than 2TB HDD. Continue?");
  struct Step {
    bool answer;
    bool checkedAfter;
    bool asked;
  };
  // No keeps it clear, Yes sets it, and a toggle of a set box clears it without a question.
  for (const Step step : {Step{false, false, true}, Step{true, true, true}, Step{true, false, false}}) {
    e.prompter.prompts.clear();
    e.prompter.answers = {step.answer};
    toggle();
    QCOMPARE(e.prompter.Texts(), step.asked ? QStringList{question} : QStringList{});
    QCOMPARE(box->isChecked(), step.checkedAfter);
    QCOMPARE(u.applyButton->isEnabled(), step.checkedAfter);
  }
}

void WorkingWindowTest::failedWritesAreReported() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();

  QVERIFY(e.Emu("fail 1 config-write --disk 2"));
  e.prompter.answers = {true};
  Click(u.applyButton);
  QCOMPARE(e.prompter.Texts(), QStringList({kConfirm, QStringLiteral("Error! Could not create RAID.")}));
  QCOMPARE(e.prompter.prompts[1].title, QStringLiteral("Warning"));
  QVERIFY(u.applyButton->isEnabled());
  // The first member got its sector, the second did not, and nothing restarted.
  QCOMPARE(e.Disk(1)["sector"]["valid"], true);
  QCOMPARE(e.Disk(2)["sector"]["valid"], false);
  std::string shown;
  QVERIFY(e.Emu("show --json", &shown));
  QCOMPARE(nlohmann::json::parse(shown)["enclosures"][0]["booting"], false);

  e.prompter.prompts.clear();
  QVERIFY(e.Emu("fail 1 warm-boot"));
  u.warmBootButton->click();  // hidden, so no mouse can reach it
  QCOMPARE(e.prompter.prompts.size(), size_t(1));
  QCOMPARE(e.prompter.prompts[0].title, QString());
  QCOMPARE(e.prompter.prompts[0].text, QStringLiteral("Warm Reboot Fail."));
}

void WorkingWindowTest::hotSwapThenRebuildFromDisk2() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  auto& u = e.window->ui();
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
  QVERIFY(e.window->hotSwapTimer().isActive());

  // Disk 1 is pulled; the watch's next check notices it.
  e.prompter.prompts.clear();
  QVERIFY(e.Emu("pull 1 1"));
  e.window->onHotSwapTick();
  QCOMPARE(e.prompter.Texts(), QStringList({kHotSwap, kDegrade}));
  // One disk left does not qualify for the Rebuild page, so the guard closed it again.
  QCOMPARE(u.pages->currentIndex(), 0);
  QVERIFY(!u.disk1AgeLabel->isHidden() && !u.disk2AgeLabel->isHidden());
  QCOMPARE(u.disk1AgeLabel->text(), QStringLiteral("New"));
  QCOMPARE(u.disk2AgeLabel->text(), QStringLiteral("Old"));
  QCOMPARE(u.disk1ModelEdit->text(), QString());
  QCOMPARE(u.disk2ModeEdit->text(), QStringLiteral("RAID 1 (Degrade)"));
  QVERIFY(!u.arrayModeLabel->isVisible());
  QCOMPARE(u.disk2StatusLabel->text(), QStringLiteral("RAID 1 (Degrade)"));

  // A fresh disk goes into slot 1; the watch sees it and rediscovers.
  e.prompter.prompts.clear();
  QVERIFY(e.Emu("add-disk 1 1 --sectors " + std::to_string(k500GB) + " --model GAMMA500 --serial C0003"));
  e.window->onHotSwapTick();
  QCOMPARE(e.prompter.Texts().first(), kHotSwap);
  QCOMPARE(u.disk1ModelEdit->text(), QStringLiteral("GAMMA500"));
  QVERIFY(!u.rebuild1To2Button->isEnabled());
  QVERIFY(u.rebuild2To1Button->isEnabled());

  // Rebuild from disk 2 onto the new disk 1.
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.rebuild2To1Button);
  QCOMPARE(e.prompter.Texts(),
           QStringList{QStringLiteral("Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?")});
  QVERIFY(!e.window->hotSwapTimer().isActive());
  QVERIFY(e.ReturnAfterWarmBoot());
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1(Rebuilding)"));
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("RAID 1(Target)"));
  QCOMPARE(u.disk2ModeEdit->text(), QStringLiteral("RAID 1(Source)"));
  QCOMPARE(u.pages->currentIndex(), 1);
  QVERIFY(u.rebuilding2To1Indicator->isVisible() && !u.rebuilding1To2Indicator->isVisible());
  QVERIFY(u.progressBar->isVisible());
  QVERIFY(e.window->rebuildProgress().rebuildPollTimer().isActive());
  QVERIFY(!e.window->hotSwapTimer().isActive());

  // About half way (100 million sectors a second of the emulator's clock); the
  // window shows what the enclosure reports.
  e.Advance(4500);
  e.window->onRebuildPollTick();
  std::string shown;
  QVERIFY(e.Emu("show --json", &shown));
  const auto rebuild = nlohmann::json::parse(shown)["enclosures"][0]["rebuild"];
  const auto percent = static_cast<int>(rebuild["currentLba"].get<double>() * 100 / rebuild["maxLba"].get<double>());
  QVERIFY(percent > 30 && percent < 70);
  QCOMPARE(u.percentEdit->text(), QString::number(percent));
  QCOMPARE(u.progressBar->value(), percent);
  QCOMPARE(e.window->rebuildProgress().rebuildPollTimer().interval(), 15000);

  // A progress query that fails ends polling with "Error"; the next status
  // update (here a refresh) starts it again.
  QVERIFY(e.Emu("fail 1 progress"));
  e.window->onRebuildPollTick();
  QCOMPARE(u.percentEdit->text(), QStringLiteral("Error"));
  QCOMPARE(u.progressEdit->text(), QStringLiteral("Error"));
  QVERIFY(!e.window->rebuildProgress().rebuildPollTimer().isActive());
  QVERIFY(!u.progressBar->isVisible());
  Click(u.refreshButton);
  QVERIFY(e.window->rebuildProgress().rebuildPollTimer().isActive());
  QCOMPARE(u.percentEdit->text(), QString::number(percent));

  e.prompter.prompts.clear();
  e.Advance(6000);
  e.window->onRebuildPollTick();
  QCOMPARE(e.prompter.Texts().first(), QStringLiteral("Rebuild Finished!"));
  QVERIFY(!e.window->rebuildProgress().rebuildPollTimer().isActive());
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("RAID 1"));
  QCOMPARE(u.disk2ModeEdit->text(), QStringLiteral("RAID 1"));
  QVERIFY(!u.progressBar->isVisible());
  QVERIFY(e.window->hotSwapTimer().isActive());
  QVERIFY(!e.prompter.Texts().contains(kDegrade));
}

void WorkingWindowTest::viewerShowsBothSectors() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();
  // A mirror with the Over 2TB option; then disk 2 is swapped for a blank one.
  e.prompter.answers = {true, true};
  QTest::mousePress(u.over2TBCheck, Qt::LeftButton);
  Click(u.applyButton);
  QVERIFY(e.ReturnAfterWarmBoot());
  QVERIFY(e.Emu("pull 1 2"));
  QVERIFY(e.Emu("add-disk 1 2 --sectors " + std::to_string(k500GB) + " --model DELTA500"));
  Click(u.refreshButton);
  QVERIFY(!u.sectorViewerButton->isVisible());

  QStringList memo1, memo2;
  // The sectors are read while the window's events go on; the viewer opens after that.
  std::array<bool, 3> dumpLook{};
  QTimer whenOpen;
  QObject::connect(&whenOpen, &QTimer::timeout, [&] {
    RaidInfoDialog* viewer = e.window->viewer();
    if (viewer == nullptr || !viewer->isVisible()) return;
    memo1 = viewer->ui().disk1SectorDump->toPlainText().split(u'\n');
    memo2 = viewer->ui().disk2SectorDump->toPlainText().split(u'\n');
    // A fixed-width dump, at offset 0, its rows whole.
    QPlainTextEdit* box = viewer->ui().disk1SectorDump;
    dumpLook = {QFontInfo(box->font()).fixedPitch(), box->verticalScrollBar()->value() == 0,
                box->viewport()->width() >= QFontMetrics(box->font()).horizontalAdvance(memo1.value(33)) +
                                                2 * static_cast<int>(box->document()->documentMargin())};
    viewer->accept();
  });
  whenOpen.start(1);
  u.sectorViewerButton->click();  // hidden, so no mouse can reach it
  whenOpen.stop();
  QCOMPARE(e.window->viewer()->windowTitle(), QStringLiteral("Raid Info."));
  QCOMPARE(memo1.size(), 34);
  QCOMPARE(memo1[0], QStringLiteral("Disk1"));
  QCOMPARE(dumpLook, (std::array<bool, 3>{true, true, true}));
  QCOMPARE(memo1[1], QString(35, u'-'));
  QVERIFY2(memo1[2].startsWith(QStringLiteral("0000h : 4B 56 02 00 ")), qPrintable(memo1[2]));
  QCOMPARE(memo1[33], QStringLiteral("01F0h : 01 00 00 00 00 00 00 00 4B 65 6C 76 61 6E 65 20"));
  QCOMPARE(memo2, QStringList({QStringLiteral("Disk2"), QString(35, u'-'), QStringLiteral("Non-Configuration Disk")}));

  // The survivor's own delete button takes its configuration away.
  QVERIFY(u.disk1DeleteButton->isVisible());
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.disk1DeleteButton);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("Not Config."));
  QCOMPARE(u.rebuildDisk1ModeEdit->text(), QStringLiteral("Not Config."));
  QCOMPARE(e.Disk(1)["sector"]["valid"], false);
  QVERIFY(e.ReturnAfterWarmBoot());
}

void WorkingWindowTest::theViewerShortcutDoesWhatItsButtonDoes() {
  EmulatedWindow e;
  e.Start();
  e.window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
  // Ctrl+Shift+D; what the viewer showed, or nothing when it did not open.
  const auto press = [&e] {
    QStringList shown;
    // The viewer opens once the worker has read the sectors: look for it until then.
    QTimer lookout;
    QObject::connect(&lookout, &QTimer::timeout, e.window.get(), [&e, &shown, &lookout] {
      RaidInfoDialog* viewer = e.window->viewer();
      if (viewer == nullptr || !viewer->isVisible()) return;
      lookout.stop();
      shown = viewer->ui().disk1SectorDump->toPlainText().split(u'\n');
      viewer->accept();
    });
    lookout.start(0);
    QTest::keyClick(e.window.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    lookout.stop();
    return shown;
  };
  // No enclosure: the button is disabled, and so the shortcut does nothing.
  QVERIFY(!e.window->ui().sectorViewerButton->isEnabled());
  QCOMPARE(press(), QStringList());

  QVERIFY(e.AddEnclosureWithTwoDisks());
  Click(e.window->ui().refreshButton);
  QCOMPARE(press(), QStringList({QStringLiteral("Disk1"), QString(35, u'-'), QStringLiteral("Non-Configuration Disk")}));
  QVERIFY(!e.window->ui().sectorViewerButton->isVisible());
}

void WorkingWindowTest::timersAndDiscoveryWaitForAnOpenBox() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  auto& u = e.window->ui();
  QVERIFY(e.Emu("pull 1 2"));

  // While the degrade warning of this refresh is open, a deferred discovery
  // falls due and both timers tick.
  int discoveriesUnderTheBox = -1;
  QString modeUnderTheBox;
  QString percentUnderTheBox = QStringLiteral("<not reached>");
  bool fired = false;
  e.prompter.whileOpen = [&](const PromptRecord& prompt) {
    if (prompt.text != kDegrade || fired) return;
    fired = true;
    const int before = e.window->discoveryCount();
    e.window->changeTimer().OnDeviceChange(DeviceChange::Arrival);
    e.window->changeTimer().Expire();
    e.window->onHotSwapTick();
    e.window->onRebuildPollTick();
    discoveriesUnderTheBox = e.window->discoveryCount() - before;
    modeUnderTheBox = u.disk1ModeEdit->text();
    percentUnderTheBox = u.percentEdit->text();
  };
  const int before = e.window->discoveryCount();
  Click(u.refreshButton);
  QCOMPARE(discoveriesUnderTheBox, 0);
  QCOMPARE(modeUnderTheBox, QStringLiteral("RAID 1 (Degrade)"));
  QCOMPARE(percentUnderTheBox, QString());  // no progress poll ran under the box
  // The held-back discovery ran once the refresh was done, and the display is
  // that of one whole status update.
  QCOMPARE(e.window->discoveryCount(), before + 2);
  QCOMPARE(e.prompter.Texts().count(kDegrade), 2);
  QCOMPARE(e.prompter.Texts().count(kHotSwap), 0);
  QCOMPARE(u.disk1ModeEdit->text(), QStringLiteral("RAID 1 (Degrade)"));
  QCOMPARE(u.disk2ModelEdit->text(), QString());
  QVERIFY(u.disk1StatusLabel->isVisible() && !u.disk2StatusLabel->isVisible());
  QVERIFY(e.window->hotSwapTimer().isActive());
}

void WorkingWindowTest::rebuildPageGuard_data() {
  QTest::addColumn<QString>("state");
  QTest::addColumn<bool>("fromUser");
  QTest::addColumn<bool>("keeps");
  QTest::newRow("raid 1 with two disks") << "mirror" << true << true;
  QTest::newRow("raid 1 with one disk") << "mirror, disk 2 pulled" << true << false;
  QTest::newRow("no enclosure") << "no enclosure" << true << false;
  QTest::newRow("two disks, disk 2 holds raid 1") << "mirror, disk 1 replaced" << true << true;
  QTest::newRow("two disks, disk 1 holds raid 1") << "mirror, disk 2 replaced" << true << true;
  QTest::newRow("two disks in raid 0") << "raid 0" << true << false;
  QTest::newRow("status display check, no sender") << "raid 0" << false << false;
}

void WorkingWindowTest::rebuildPageGuard() {
  QFETCH(QString, state);
  QFETCH(bool, fromUser);
  QFETCH(bool, keeps);
  EmulatedWindow e;
  QVERIFY(Prepare(e, state));
  auto& u = e.window->ui();
  const QString warning = QStringLiteral("Attention! There should be two disks with at least one RAID1 disk for Rebuild Mode.");

  if (fromUser) {
    OpenPage(u.pages, 1);
  } else {
    u.pages->blockSignals(true);
    u.pages->setCurrentIndex(1);
    u.pages->blockSignals(false);
    e.window->guardRebuildPage(false);
  }
  QCOMPARE(u.pages->currentIndex(), keeps ? 1 : 0);
  const bool warned = !keeps && fromUser;
  QCOMPARE(e.prompter.prompts.size(), size_t(warned ? 1 : 0));
  if (warned) {
    QCOMPARE(e.prompter.prompts[0].title, QStringLiteral("Warning"));
    QCOMPARE(e.prompter.prompts[0].text, warning);
    QCOMPARE(e.prompter.prompts[0].question, false);
  }
  if (!keeps && fromUser) {
    // Going back to the configuration page by hand is checked and warned of as well.
    e.prompter.prompts.clear();
    OpenPage(u.pages, 0);
    QCOMPARE(u.pages->currentIndex(), 0);
    QCOMPARE(e.prompter.prompts.size(), size_t(1));
  }
}

void WorkingWindowTest::eachDiskButtonDeletesItsOwnDisk_data() {
  QTest::addColumn<int>("disk");
  QTest::newRow("disk 1") << 1;
  QTest::newRow("disk 2") << 2;
}

void WorkingWindowTest::eachDiskButtonDeletesItsOwnDisk() {
  QFETCH(int, disk);
  EmulatedWindow e;
  QVERIFY(e.StartWithDegradedPair());
  auto& u = e.window->ui();
  QPushButton* buttons[] = {u.disk1DeleteButton, u.disk2DeleteButton};
  QLineEdit* modes[] = {u.disk1ModeEdit, u.disk2ModeEdit};
  QLineEdit* rebuildPageModes[] = {u.rebuildDisk1ModeEdit, u.rebuildDisk2ModeEdit};
  QVERIFY(buttons[0]->isVisible() && buttons[1]->isVisible());
  const int other = 3 - disk;
  const QString otherMode = modes[other - 1]->text();

  e.prompter.answers = {true};
  Click(buttons[disk - 1]);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(e.Disk(disk)["sector"]["valid"], false);
  QCOMPARE(e.Disk(other)["sector"]["valid"], true);
  QCOMPARE(modes[disk - 1]->text(), QStringLiteral("Not Config."));
  QCOMPARE(rebuildPageModes[disk - 1]->text(), QStringLiteral("Not Config."));
  QCOMPARE(modes[other - 1]->text(), otherMode);
  // The enclosure restarts now: nothing can be done to it, and its watch waits for its return.
  QVERIFY(!buttons[disk - 1]->isEnabled());
  QVERIFY(!e.window->hotSwapTimer().isActive());
}

void WorkingWindowTest::eachRebuildButtonCopiesFromItsDisk_data() {
  QTest::addColumn<int>("source");
  QTest::addColumn<bool>("answer");
  QTest::addColumn<QString>("question");
  const QString oneToTwo = QStringLiteral("Copy Data From Disk 1 to Disk 2. All Data on Disk 2 will be lost. Continue?");
  const QString twoToOne = QStringLiteral("Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?");
  QTest::newRow("1 to 2, declined") << 1 << false << oneToTwo;
  QTest::newRow("2 to 1, declined") << 2 << false << twoToOne;
  QTest::newRow("1 to 2, confirmed") << 1 << true << oneToTwo;
  QTest::newRow("2 to 1, confirmed") << 2 << true << twoToOne;
}

void WorkingWindowTest::eachRebuildButtonCopiesFromItsDisk() {
  QFETCH(int, source);
  QFETCH(bool, answer);
  QFETCH(QString, question);
  EmulatedWindow e;
  QVERIFY(e.StartWithDegradedPair());
  auto& u = e.window->ui();
  QPushButton* buttons[] = {u.rebuild1To2Button, u.rebuild2To1Button};
  QVERIFY(buttons[0]->isEnabled() && buttons[1]->isEnabled());
  QVERIFY(e.window->hotSwapTimer().isActive());
  const auto before = std::make_pair(e.Disk(1)["sector"], e.Disk(2)["sector"]);

  // Disk 2 came back while disk 1 ran on its own: a copy from it is asked about once more.
  const QString olderSource = QStringLiteral(
      "Disk 2 was away while disk 1 ran on its own: disk 1 holds the newer data. Copying disk 2 replaces it. Continue?");
  const QStringList questions =
      answer && source == 2 ? QStringList{question, olderSource} : QStringList{question};
  e.prompter.answers = {answer, answer};
  Click(buttons[source - 1]);
  QCOMPARE(e.prompter.Texts(), questions);
  // The watch stops only once the user agreed.
  QCOMPARE(e.window->hotSwapTimer().isActive(), !answer);
  if (!answer) {
    QCOMPARE(std::make_pair(e.Disk(1)["sector"], e.Disk(2)["sector"]), before);
    return;
  }
  QCOMPARE(e.Disk(source)["sector"]["rebuildSource"], true);
  QCOMPARE(e.Disk(3 - source)["sector"]["rebuildSource"], false);
  QVERIFY(e.ReturnAfterWarmBoot());
  QVERIFY((source == 1 ? u.rebuilding1To2Indicator : u.rebuilding2To1Indicator)->isVisible());
  QVERIFY(!(source == 1 ? u.rebuilding2To1Indicator : u.rebuilding1To2Indicator)->isVisible());
}

void WorkingWindowTest::aRebuildFromTheDiskWithOlderDataAsksOnceMore() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  auto& u = e.window->ui();
  // Disk 2 leaves a day later; disk 1, left alone, gets that day's stamp.
  EmulatedWindow::SetStampTime(2015, 6, 8, 8, 9, 10);
  QVERIFY(e.Emu("pull 1 2"));
  e.window->onHotSwapTick();
  QVERIFY(e.Emu("insert 1 2"));
  Click(u.refreshButton);
  // The labels stay the system's: the disk that stayed reads "Old".
  QCOMPARE(u.disk1AgeLabel->text(), QStringLiteral("Old"));
  QCOMPARE(u.disk2AgeLabel->text(), QStringLiteral("New"));
  const auto before = std::make_pair(e.Disk(1)["sector"], e.Disk(2)["sector"]);

  e.prompter.prompts.clear();
  e.prompter.answers = {true, false};
  Click(u.rebuild2To1Button);
  QCOMPARE(e.prompter.Texts(),
           QStringList({QStringLiteral("Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?"),
                        QStringLiteral("Disk 2 was away while disk 1 ran on its own: disk 1 holds the newer data. "
                                       "Copying disk 2 replaces it. Continue?")}));
  QCOMPARE(e.prompter.prompts[1].title, QStringLiteral("Warning"));
  QCOMPARE(std::make_pair(e.Disk(1)["sector"], e.Disk(2)["sector"]), before);

  // From the disk with the newer data: the direction question alone.
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.rebuild1To2Button);
  QCOMPARE(e.prompter.prompts.size(), size_t(1));
  QCOMPARE(e.Disk(1)["sector"]["rebuildSource"], true);
}

namespace {

// Every operation of the window is disabled.
QString LiveOperation(Ui::MainWindow& u) {
  for (QWidget* w : std::initializer_list<QWidget*>{u.applyButton, u.deleteArrayButton, u.disk1DeleteButton,
                                                    u.disk2DeleteButton, u.rebuild1To2Button, u.rebuild2To1Button,
                                                    u.warmBootButton, u.sectorViewerButton, u.pollButton})
    if (w->isEnabled()) return w->objectName();
  return QString();
}

}  // namespace

void WorkingWindowTest::theChosenEnclosureStaysChosenWhileItRestarts() {
  EmulatedWindow e;
  // The first enclosure holds a healthy mirror; the second restarts slowly.
  QVERIFY(e.StartWithMirror());
  QVERIFY(e.AddEnclosureWithTwoDisks("TST0002"));
  QVERIFY(e.Emu("set 2 --boot-delay 6000"));
  QVERIFY(e.DiscoverAfterArrival());
  auto& u = e.window->ui();
  QCOMPARE(u.deviceList->count(), 2);
  // An arrival moves nothing: the mirror stays shown.
  QCOMPARE(u.deviceList->currentText(), QStringLiteral("DUOMARK    (SN: 0xTST0001)"));

  // The user picks the second enclosure and makes it a mirror.
  u.deviceList->setCurrentIndex(1);
  Q_EMIT u.deviceList->activated(1);
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.applyButton);
  QCOMPARE(e.prompter.prompts.size(), size_t(1));

  // While it is away, it stays chosen and shown as restarting, and nothing can be done:
  // neither to it nor, by a click meant for it, to the mirror.
  QVERIFY(e.DiscoverAfterRemoval());
  QCOMPARE(u.deviceList->count(), 2);
  QCOMPARE(u.deviceList->currentText(), QStringLiteral("DUOMARK    (SN: 0xTST0002)"));
  QCOMPARE(u.deviceList->itemData(u.deviceList->currentIndex(), Qt::ToolTipRole).toString(),
           QStringLiteral("Restarting"));
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("Restarting"));
  QVERIFY(e.window->shownKey().find("TST0002") != std::string::npos);
  QCOMPARE(LiveOperation(u), QString());
  e.prompter.prompts.clear();
  e.prompter.answers = {true, true};
  e.window->deleteArray();
  e.window->applyMode();
  e.window->warmBoot();
  QCOMPARE(e.prompter.Texts(), QStringList());
  QCOMPARE(e.Disk(1)["sector"]["valid"], true);  // the mirror, first in the list

  // Back, it is shown again with its controls.
  e.Advance(6500);
  QVERIFY(e.DiscoverAfterArrival());
  QCOMPARE(u.deviceList->count(), 2);
  QCOMPARE(u.deviceList->currentText(), QStringLiteral("DUOMARK    (SN: 0xTST0002)"));
  QVERIFY(u.deviceList->itemData(u.deviceList->currentIndex(), Qt::ToolTipRole).isNull());
  QCOMPARE(u.arrayModeLabel->text(), QStringLiteral("RAID 1"));
  QVERIFY(u.deleteArrayButton->isEnabled() && u.deleteArrayButton->isVisible());
  // A refresh keeps it too.
  Click(u.refreshButton);
  QCOMPARE(u.deviceList->currentText(), QStringLiteral("DUOMARK    (SN: 0xTST0002)"));
}

void WorkingWindowTest::anEnclosureNotBackInTimeLeavesNothingChosen() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks("TST0001"));
  QVERIFY(e.AddEnclosureWithTwoDisks("TST0002"));
  QVERIFY(e.Emu("set 2 --boot-delay 600000"));
  e.Start();
  auto& u = e.window->ui();
  u.deviceList->setCurrentIndex(1);
  Q_EMIT u.deviceList->activated(1);
  e.prompter.answers = {true};
  Click(u.applyButton);
  QVERIFY(e.DiscoverAfterRemoval());
  QVERIFY(e.window->chosen().restartTimer().isActive());
  QCOMPARE(e.window->chosen().restartTimer().interval(), ChosenEnclosure::kRestartLimitMs);

  // The limit passes: the user is told, and no other enclosure is chosen for them.
  e.prompter.prompts.clear();
  Q_EMIT e.window->chosen().restartOverdue();
  QCOMPARE(e.prompter.Texts(),
           QStringList{QStringLiteral(
               "Enclosure SN TST0002 did not come back from its restart. Choose an enclosure in the list.")});
  QCOMPARE(u.deviceList->count(), 1);
  QCOMPARE(u.deviceList->currentIndex(), -1);
  QVERIFY(u.deviceList->isEnabled());
  QVERIFY(e.window->shownKey().empty());
  QCOMPARE(LiveOperation(u), QString());
  // Nor by a refresh.
  Click(u.refreshButton);
  QCOMPARE(u.deviceList->currentIndex(), -1);
  QCOMPARE(LiveOperation(u), QString());

  // The user's own pick works as ever.
  u.deviceList->setCurrentIndex(0);
  Q_EMIT u.deviceList->activated(0);
  QVERIFY(e.window->shownKey().find("TST0001") != std::string::npos);
  QVERIFY(u.applyButton->isEnabled());
}

void WorkingWindowTest::aDegradeElsewhereIsToldOnceWithoutSwitching() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  QVERIFY(e.AddEnclosureWithTwoDisks("TST0002"));
  QVERIFY(e.DiscoverAfterArrival());
  auto& u = e.window->ui();
  u.deviceList->setCurrentIndex(1);
  Q_EMIT u.deviceList->activated(1);
  QVERIFY(e.window->mirrorWatch().timer().isActive());
  QVERIFY(u.deviceList->itemData(0, Qt::ToolTipRole).isNull());
  std::string before;
  e.Emu("show --json", &before);

  // A disk leaves the mirror that is not shown: one notice names it, nothing switches,
  // and nothing is written to it.
  QVERIFY(e.Emu("pull 1 2"));
  e.prompter.prompts.clear();
  Q_EMIT e.window->mirrorWatch().due();
  Q_EMIT e.window->mirrorWatch().due();
  QCOMPARE(e.prompter.Texts(),
           QStringList{QStringLiteral("Attention! RAID 1 of DUOMARK    (SN: 0xTST0001) is in Degrade Mode!")});
  QCOMPARE(u.deviceList->currentText(), QStringLiteral("DUOMARK    (SN: 0xTST0002)"));
  QVERIFY(e.window->shownKey().find("TST0002") != std::string::npos);
  QCOMPARE(u.deviceList->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("Degrade"));
  std::string after;
  e.Emu("show --json", &after);
  QCOMPARE(nlohmann::json::parse(after)["enclosures"][0]["disks"][0]["sector"],
           nlohmann::json::parse(before)["enclosures"][0]["disks"][0]["sector"]);

  // Back whole, it may be told again the next time it degrades.
  QVERIFY(e.Emu("insert 1 2"));
  Q_EMIT e.window->mirrorWatch().due();
  QVERIFY(e.Emu("pull 1 2"));
  Q_EMIT e.window->mirrorWatch().due();
  QCOMPARE(e.prompter.prompts.size(), size_t(2));
}

void WorkingWindowTest::anotherWritersLockIsToldAndNothingWritten() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();
  std::string holder, error;
  auto lock = platform::EnclosureLock::Acquire(EnclosureLockFolder(error).value(), e.window->shownKey(), "duomark", 0, holder, error);
  QVERIFY2(lock != nullptr, error.c_str());

  e.prompter.answers = {true};
  Click(u.applyButton);
  const QStringList texts = e.prompter.Texts();
  QCOMPARE(texts.size(), 2);
  QCOMPARE(texts[0], kConfirm);
  QVERIFY2(texts[1].startsWith(QStringLiteral("Enclosure SN TST0001 is being changed by duomark (pid ")) &&
               texts[1].endsWith(QStringLiteral("); nothing was written.")),
           qPrintable(texts[1]));
  QCOMPARE(e.prompter.prompts[1].title, QStringLiteral("Warning"));
  QCOMPARE(e.Disk(1)["sector"]["valid"], false);
  QCOMPARE(e.Disk(2)["sector"]["valid"], false);
  // The watch and the buttons are back as the status has them.
  QVERIFY(u.applyButton->isEnabled());
}

void WorkingWindowTest::noticesComeOverTheWholeNewView() {
  struct Seen {
    QString notice;
    QString status;  // disk 1's line of the RAID status, as shown and as last drawn
    QString drawn;
    bool progressShown;
  };
  std::vector<Seen> seen;
  const auto watch = [&seen](EmulatedWindow& e, DrawnText& drawn) {
    auto& u = e.window->ui();
    e.prompter.whileOpen = [&seen, &u, &drawn](const PromptRecord& prompt) {
      if (prompt.question) return;
      seen.push_back({prompt.text, u.disk1StatusLabel->isVisible() ? u.disk1StatusLabel->text() : QString(),
                      drawn.text, u.progressBar->isVisible()});
    };
  };
  const QString degraded = QStringLiteral("RAID 1 (Degrade)");
  {
    // A rebuild from disk 1 runs, its progress shown; disk 2 is pulled and a refresh
    // finds the mirror degraded: the progress view has gone under the warning.
    EmulatedWindow e;
    QVERIFY(e.StartWithDegradedPair());
    auto& u = e.window->ui();
    e.prompter.answers = {true};
    Click(u.rebuild1To2Button);
    QVERIFY(e.ReturnAfterWarmBoot());
    QVERIFY(u.progressBar->isVisible());
    DrawnText drawn(u.disk1StatusLabel);
    watch(e, drawn);
    QVERIFY(e.Emu("pull 1 2"));
    Click(u.refreshButton);
    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].notice, kDegrade);
    QCOMPARE(seen[0].status, degraded);
    QCOMPARE(seen[0].drawn, degraded);
    QVERIFY(!seen[0].progressShown);
  }
  seen.clear();
  {
    // Disk 2 of a whole mirror goes; the watch notices, and both boxes come over the
    // new status, drawn, the hot swap first.
    EmulatedWindow e;
    QVERIFY(e.StartWithMirror());
    auto& u = e.window->ui();
    QVERIFY(!u.disk1StatusLabel->isVisible());
    DrawnText drawn(u.disk1StatusLabel);
    watch(e, drawn);
    QVERIFY(e.Emu("pull 1 2"));
    e.window->onHotSwapTick();
    QCOMPARE(seen.size(), size_t(2));
    QCOMPARE(seen[0].notice, kHotSwap);
    QCOMPARE(seen[1].notice, kDegrade);
    for (const Seen& box : seen) {
      QCOMPARE(box.status, degraded);
      QCOMPARE(box.drawn, degraded);
    }
  }
}

void WorkingWindowTest::theStartUpWarningWaitsForTheWindowOnScreen() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  e.window.reset();
  QVERIFY(e.Emu("pull 1 2"));
  e.prompter.prompts.clear();
  int onScreenUnderTheBox = -1;
  e.prompter.whileOpen = [&](const PromptRecord&) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* window = qobject_cast<MainWindow*>(w))
        onScreenUnderTheBox = window->isVisible() && window->windowHandle()->isExposed();
    }
  };
  e.Start();
  QCOMPARE(e.prompter.Texts(), QStringList{kDegrade});
  QCOMPARE(onScreenUnderTheBox, 1);
}

QTEST_MAIN(WorkingWindowTest)
#include "WorkingWindowTest.moc"
