// Real clicks on the real window, against emulated enclosures through the real
// binding of the built stand-in library. Questions are answered by the test.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "EmulatedWindow.h"
#include "app/window/TForm2.h"
#include "ui_TForm1.h"
#include "ui_TForm2.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

const QString kConfirm = QStringLiteral("All Data on Disk will be lost. Proceed?");
const QString kDegrade = QStringLiteral("Attention! RAID 1 Degrade Mode!");
const QString kHotSwap = QStringLiteral("Attention! Hot Swap.");

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

class WorkingWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void emptyEmulatorShowsNoDevice();
  void createMirrorThenDeleteIt();
  void applyButtonFollowsModeAndOver2TB_data();
  void applyButtonFollowsModeAndOver2TB();
  void failedWritesAreReported();
  void hotSwapThenRebuildFromDisk2();
  void viewerShowsBothSectors();
  void timersAndDiscoveryWaitForAnOpenBox();
};

void WorkingWindowTest::emptyEmulatorShowsNoDevice() {
  EmulatedWindow e;
  e.Start();
  QVERIFY(e.window);
  auto& u = e.window->ui();
  QCOMPARE(u.DeviceList->count(), 1);
  QCOMPARE(u.DeviceList->currentText(), QStringLiteral("No available device!!!"));
  QVERIFY(!u.DeviceList->isEnabled());
  QVERIFY(!u.ConfirmBtn->isEnabled());
  QVERIFY(!u.ClearBtn->isEnabled());
  QVERIFY(!u.Shape1->isVisible());
  QCOMPARE(u.TreeView1->topLevelItemCount(), 0);
  QVERIFY(e.prompter.prompts.empty());
}

void WorkingWindowTest::createMirrorThenDeleteIt() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();
  QCOMPARE(u.DeviceList->count(), 1);
  QCOMPARE(u.DeviceList->itemText(0), QStringLiteral("DUOMARK    (SN: 0xTST0001)"));
  QCOMPARE(u.TreeView1->topLevelItem(0)->text(0), QStringLiteral("Device 1 (USB)"));
  QVERIFY(u.TreeView1->topLevelItem(0)->isExpanded());
  QCOMPARE(u.Disk0NameEdit->text(), QStringLiteral("ALPHA500"));
  QCOMPARE(u.Disk1SNEdit->text(), QStringLiteral("B0002"));
  QCOMPARE(u.Disk0SizeEdit->text(), QStringLiteral("465 GB"));
  QCOMPARE(u.CurModeEdit->text(), QStringLiteral("JBOD"));
  QVERIFY(u.RadioGroup1Item1->isChecked());
  QVERIFY(u.ConfirmBtn->isEnabled());

  // No: nothing is written and the enclosure is not restarted.
  e.prompter.answers = {false};
  Click(u.ConfirmBtn);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(e.Disk(1)["sector"]["valid"], false);

  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.ConfirmBtn);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  // The window does not refresh by itself: the enclosure's return brings discovery.
  QCOMPARE(u.CurModeEdit->text(), QStringLiteral("JBOD"));
  QVERIFY(e.ReturnAfterWarmBoot());
  QCOMPARE(u.CurModeEdit->text(), QStringLiteral("RAID 1"));
  QVERIFY(u.CurModeEdit->isVisible());
  QCOMPARE(u.Disk0ModeEdit->text(), QStringLiteral("RAID 1"));
  QCOMPARE(u.Disk1ModeEdit->text(), QStringLiteral("RAID 1"));
  QVERIFY(u.Shape1->isVisible() && !u.Shape2->isVisible());
  QCOMPARE(u.Disk1CapEdit->text(), QStringLiteral("465 GB"));
  QVERIFY(!u.MBRChk->isChecked());
  QVERIFY(!u.ClearDisk1Btn->isVisible() && !u.ClearDisk2Btn->isVisible());
  QVERIFY(e.window->Raid1Timer().isActive());
  QCOMPARE(e.prompter.prompts.size(), size_t(1));  // a healthy mirror raises no warning

  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.ClearBtn);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QVERIFY(!e.window->Raid1Timer().isActive());
  QVERIFY(e.ReturnAfterWarmBoot());
  QCOMPARE(u.Disk0ModeEdit->text(), QStringLiteral("Not Config."));
  QCOMPARE(u.Disk1ModeEdit->text(), QStringLiteral("Not Config."));
  QVERIFY(!u.ClearBtn->isVisible());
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
  QRadioButton* items[] = {u.RadioGroup1Item0, u.RadioGroup1Item1, u.RadioGroup1Item2, u.RadioGroup1Item3};
  Click(items[choice]);
  QCOMPARE(u.ConfirmBtn->isEnabled(), enabledBefore);

  e.prompter.answers = {answerOver2TB};
  QTest::mousePress(u.Over2TBChk, Qt::RightButton);
  QTest::mouseRelease(u.Over2TBChk, Qt::RightButton);
  QCOMPARE(e.prompter.Texts(),
           QStringList{QStringLiteral("Windows XP x32 not support more than 2TB HDD. Continue?")});
  QCOMPARE(u.Over2TBChk->isChecked(), answerOver2TB);  // the press does not toggle it once more
  QCOMPARE(u.ConfirmBtn->isEnabled(), enabledAfter);

  if (!answerOver2TB) return;
  // A press on a set option clears it without a question.
  e.prompter.prompts.clear();
  Click(u.Over2TBChk);
  QVERIFY(!u.Over2TBChk->isChecked());
  QVERIFY(e.prompter.prompts.empty());
  if (choice == 3) QVERIFY(!u.ConfirmBtn->isEnabled());
}

void WorkingWindowTest::failedWritesAreReported() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();

  QVERIFY(e.Emu("fail 1 config-write --disk 2"));
  e.prompter.answers = {true};
  Click(u.ConfirmBtn);
  QCOMPARE(e.prompter.Texts(), QStringList({kConfirm, QStringLiteral("Error! Could not create RAID.")}));
  QCOMPARE(e.prompter.prompts[1].title, QStringLiteral("Warning"));
  QVERIFY(u.ConfirmBtn->isEnabled());
  // The first member got its sector, the second did not, and nothing restarted.
  QCOMPARE(e.Disk(1)["sector"]["valid"], true);
  QCOMPARE(e.Disk(2)["sector"]["valid"], false);
  std::string shown;
  QVERIFY(e.Emu("show --json", &shown));
  QCOMPARE(nlohmann::json::parse(shown)["enclosures"][0]["booting"], false);

  e.prompter.prompts.clear();
  QVERIFY(e.Emu("fail 1 warm-boot"));
  u.WarmBootBtn->click();  // hidden, so no mouse can reach it
  QCOMPARE(e.prompter.prompts.size(), size_t(1));
  QCOMPARE(e.prompter.prompts[0].title, QString());
  QCOMPARE(e.prompter.prompts[0].text, QStringLiteral("Warm Reboot Fail."));
}

void WorkingWindowTest::hotSwapThenRebuildFromDisk2() {
  EmulatedWindow e;
  QVERIFY(e.StartWithMirror());
  auto& u = e.window->ui();
  QCOMPARE(u.CurModeEdit->text(), QStringLiteral("RAID 1"));
  QVERIFY(e.window->Raid1Timer().isActive());

  // Disk 1 is pulled; the watch's next check notices it.
  e.prompter.prompts.clear();
  QVERIFY(e.Emu("pull 1 1"));
  e.window->OnRaid1TimerTick();
  QCOMPARE(e.prompter.Texts(), QStringList({kHotSwap, kDegrade}));
  // One disk left does not qualify for the Rebuild page, so the guard closed it again.
  QCOMPARE(u.PageControl1->currentIndex(), 0);
  QVERIFY(!u.PortATime->isHidden() && !u.PortBTime->isHidden());
  QCOMPARE(u.PortATime->text(), QStringLiteral("New"));
  QCOMPARE(u.PortBTime->text(), QStringLiteral("Old"));
  QCOMPARE(u.Disk0NameEdit->text(), QString());
  QCOMPARE(u.Disk1ModeEdit->text(), QStringLiteral("RAID 1 (Degrade)"));
  QVERIFY(!u.CurModeEdit->isVisible());
  QCOMPARE(u.Disk2Mode->text(), QStringLiteral("RAID 1 (Degrade)"));

  // A fresh disk goes into slot 1; the watch sees it and rediscovers.
  e.prompter.prompts.clear();
  QVERIFY(e.Emu("add-disk 1 1 --sectors " + std::to_string(k500GB) + " --model GAMMA500 --serial C0003"));
  e.window->OnRaid1TimerTick();
  QCOMPARE(e.prompter.Texts().first(), kHotSwap);
  QCOMPARE(u.Disk0NameEdit->text(), QStringLiteral("GAMMA500"));
  QVERIFY(!u.AtoBBtn->isEnabled());
  QVERIFY(u.BtoABtn->isEnabled());

  // Rebuild from disk 2 onto the new disk 1.
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.BtoABtn);
  QCOMPARE(e.prompter.Texts(),
           QStringList{QStringLiteral("Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?")});
  QVERIFY(!e.window->Raid1Timer().isActive());
  QVERIFY(e.ReturnAfterWarmBoot());
  QCOMPARE(u.CurModeEdit->text(), QStringLiteral("RAID 1(Rebuilding)"));
  QCOMPARE(u.Disk0ModeEdit->text(), QStringLiteral("RAID 1(Target)"));
  QCOMPARE(u.Disk1ModeEdit->text(), QStringLiteral("RAID 1(Source)"));
  QCOMPARE(u.PageControl1->currentIndex(), 1);
  QVERIFY(u.B2APanel->isVisible() && !u.A2BPanel->isVisible());
  QVERIFY(u.ProgressBar1->isVisible());
  QVERIFY(e.window->Timer1().isActive());
  QVERIFY(!e.window->Raid1Timer().isActive());

  // About half way (100 million sectors a second of the emulator's clock); the
  // window shows what the enclosure reports.
  e.Advance(4500);
  e.window->OnTimer1Tick();
  std::string shown;
  QVERIFY(e.Emu("show --json", &shown));
  const auto rebuild = nlohmann::json::parse(shown)["enclosures"][0]["rebuild"];
  const auto percent = static_cast<int>(rebuild["currentLba"].get<double>() * 100 / rebuild["maxLba"].get<double>());
  QVERIFY(percent > 30 && percent < 70);
  QCOMPARE(u.PercentEdit->text(), QString::number(percent));
  QCOMPARE(u.ProgressBar1->value(), percent);
  QCOMPARE(e.window->Timer1().interval(), 15000);

  // A progress query that fails ends polling with "Error"; the next status
  // update (here a refresh) starts it again.
  QVERIFY(e.Emu("fail 1 progress"));
  e.window->OnTimer1Tick();
  QCOMPARE(u.PercentEdit->text(), QStringLiteral("Error"));
  QCOMPARE(u.ProgressEdit->text(), QStringLiteral("Error"));
  QVERIFY(!e.window->Timer1().isActive());
  QVERIFY(!u.ProgressBar1->isVisible());
  Click(u.RefreshBtn);
  QVERIFY(e.window->Timer1().isActive());
  QCOMPARE(u.PercentEdit->text(), QString::number(percent));

  e.prompter.prompts.clear();
  e.Advance(6000);
  e.window->OnTimer1Tick();
  QCOMPARE(e.prompter.Texts().first(), QStringLiteral("Rebuild Finished!"));
  QVERIFY(!e.window->Timer1().isActive());
  QCOMPARE(u.CurModeEdit->text(), QStringLiteral("RAID 1"));
  QCOMPARE(u.Disk0ModeEdit->text(), QStringLiteral("RAID 1"));
  QCOMPARE(u.Disk1ModeEdit->text(), QStringLiteral("RAID 1"));
  QVERIFY(!u.ProgressBar1->isVisible());
  QVERIFY(e.window->Raid1Timer().isActive());
  QVERIFY(!e.prompter.Texts().contains(kDegrade));
}

void WorkingWindowTest::viewerShowsBothSectors() {
  EmulatedWindow e;
  QVERIFY(e.AddEnclosureWithTwoDisks());
  e.Start();
  auto& u = e.window->ui();
  // A mirror with the Over 2TB option; then disk 2 is swapped for a blank one.
  e.prompter.answers = {true, true};
  QTest::mousePress(u.Over2TBChk, Qt::LeftButton);
  Click(u.ConfirmBtn);
  QVERIFY(e.ReturnAfterWarmBoot());
  QVERIFY(e.Emu("pull 1 2"));
  QVERIFY(e.Emu("add-disk 1 2 --sectors " + std::to_string(k500GB) + " --model DELTA500"));
  Click(u.RefreshBtn);
  QVERIFY(!u.ShowRaidSecBtn->isVisible());

  QStringList memo1, memo2;
  QTimer::singleShot(0, e.window.get(), [&] {
    TForm2* viewer = e.window->Viewer();
    memo1 = viewer->ui().Memo1->toPlainText().split(u'\n');
    memo2 = viewer->ui().Memo2->toPlainText().split(u'\n');
    viewer->accept();
  });
  u.ShowRaidSecBtn->click();  // hidden, so no mouse can reach it
  QCOMPARE(e.window->Viewer()->windowTitle(), QStringLiteral("Raid Info."));
  QCOMPARE(memo1.size(), 34);
  QCOMPARE(memo1[0], QStringLiteral("Disk 0"));
  QCOMPARE(memo1[1], QString(35, u'-'));
  QVERIFY2(memo1[2].startsWith(QStringLiteral("0000h : 4B 56 02 00 ")), qPrintable(memo1[2]));
  QCOMPARE(memo1[33], QStringLiteral("01F0h : 01 00 00 00 00 00 00 00 4B 65 6C 76 61 6E 65 20"));
  QCOMPARE(memo2, QStringList({QStringLiteral("Disk 1"), QString(35, u'-'), QStringLiteral("Non-Configuration Disk")}));

  // The survivor's own delete button takes its configuration away.
  QVERIFY(u.ClearDisk1Btn->isVisible());
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  Click(u.ClearDisk1Btn);
  QCOMPARE(e.prompter.Texts(), QStringList{kConfirm});
  QCOMPARE(u.Disk0ModeEdit->text(), QStringLiteral("Not Config."));
  QCOMPARE(u.PortAEdit->text(), QStringLiteral("Not Config."));
  QCOMPARE(e.Disk(1)["sector"]["valid"], false);
  QVERIFY(e.ReturnAfterWarmBoot());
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
    const int before = e.window->DiscoveryCount();
    e.window->ChangeTimer().OnDeviceChange(DeviceChange::Arrival);
    e.window->ChangeTimer().Expire();
    e.window->OnRaid1TimerTick();
    e.window->OnTimer1Tick();
    discoveriesUnderTheBox = e.window->DiscoveryCount() - before;
    modeUnderTheBox = u.Disk0ModeEdit->text();
    percentUnderTheBox = u.PercentEdit->text();
  };
  const int before = e.window->DiscoveryCount();
  Click(u.RefreshBtn);
  QCOMPARE(discoveriesUnderTheBox, 0);
  QCOMPARE(modeUnderTheBox, QStringLiteral("RAID 1 (Degrade)"));
  QCOMPARE(percentUnderTheBox, QString());  // no progress poll ran under the box
  // The held-back discovery ran once the refresh was done, and the display is
  // that of one whole status update.
  QCOMPARE(e.window->DiscoveryCount(), before + 2);
  QCOMPARE(e.prompter.Texts().count(kDegrade), 2);
  QCOMPARE(e.prompter.Texts().count(kHotSwap), 0);
  QCOMPARE(u.Disk0ModeEdit->text(), QStringLiteral("RAID 1 (Degrade)"));
  QCOMPARE(u.Disk1NameEdit->text(), QString());
  QVERIFY(u.Disk1Mode->isVisible() && !u.Disk2Mode->isVisible());
  QVERIFY(e.window->Raid1Timer().isActive());
}

QTEST_MAIN(WorkingWindowTest)
#include "WorkingWindowTest.moc"
