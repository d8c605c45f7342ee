// The main window: its form, start-up order, binding failure, view switch,
// rebuild-page guard, moving, closing and shape.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "app/Program.h"
#include "app/window/SkinPicture.h"
#include "app/window/TForm2.h"
#include "bridge/BridgeLibrary.h"
#include "ShellFakes.h"
#include "ui_TForm1.h"

#include <dlfcn.h>

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

// The nearest ancestor that is one of the form's own named controls.
QString NamedParent(QWidget* widget, const QSet<QString>& names) {
  for (QWidget* p = widget->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (names.contains(p->objectName()) || p->objectName() == QLatin1String("TForm1")) return p->objectName();
  }
  return QString();
}

void PressMouse(QWidget* target, QPoint local, Qt::MouseButton button) {
  QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), button, button, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

void DragMouse(QWidget* target, QPoint local, QPoint by, Qt::MouseButton button) {
  const QPoint to = local + by;
  QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(local) + by, Qt::NoButton, button, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(local) + by, button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

struct Shown {
  FakeShell shell;
  std::unique_ptr<TForm1> window;
  Shown() {
    window = StartMainWindow(shell.Services());
    window->move(TForm1::kDesignPosition);
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void formHasTheControlTable_data();
  void formHasTheControlTable();
  void initialStates();
  void startUpRunsInOrder();
  void brokenLibraryGivesOneBoxAndNoWindow();
  void viewSwitch_data();
  void viewSwitch();
  void viewSwitchSetsVisibilityInOrder();
  void rebuildPageGuard_data();
  void rebuildPageGuard();
  void dragging_data();
  void dragging();
  void closeUnregistersThenReleases();
  void minimisePicture();
  void roundedShape();
  void germanCaptionsOnTheButtons();
};

void MainWindowTest::formHasTheControlTable_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");  // null: size not fixed by the form
  QTest::addColumn<bool>("visible");
  const QString pic = QStringLiteral("duomark::app::SkinPicture");
  auto row = [](const char* name, const QString& kind, const char* parent, QRect geometry, bool visible) {
    QTest::newRow(name) << QString::fromLatin1(name) << kind << QString::fromLatin1(parent) << geometry << visible;
  };
  const QString frame = "QFrame", label = "QLabel", edit = "QLineEdit", button = "QPushButton", check = "QCheckBox";
  row("Image1", pic, "TForm1", {0, 0, 713, 581}, true);
  row("Image2", pic, "TForm1", {544, 11, 27, 23}, true);
  row("Image3", pic, "TForm1", {153, 11, 26, 24}, true);
  row("ConfigImg", pic, "TForm1", {12, 232, 97, 65}, true);
  row("InfoImg", pic, "TForm1", {13, 295, 97, 65}, true);
  row("Panel1", frame, "TForm1", {106, 91, 564, 372}, true);
  row("TreeView1", "QTreeWidget", "Panel1", {8, 8, 530, 350}, true);
  row("DeviceList", "QComboBox", "Panel1", {18, 9, 379, 21}, true);
  row("RefreshBtn", button, "Panel1", {410, 8, 75, 25}, true);
  row("PageControl1", "QTabWidget", "Panel1", {15, 41, 269, 200}, true);
  row("TabSheet1", "QWidget", "PageControl1", {}, true);
  row("RadioGroup1", "QGroupBox", "TabSheet1", {9, 23, 113, 122}, true);
  row("Over2TBChk", check, "TabSheet1", {10, 153, 97, 17}, true);
  row("ConfirmBtn", button, "TabSheet1", {129, 45, 112, 25}, true);
  row("ClearBtn", button, "TabSheet1", {129, 100, 112, 25}, true);
  row("ShowRaidSecBtn", button, "TabSheet1", {130, 141, 111, 25}, false);
  row("MBRChk", check, "TabSheet1", {146, 128, 97, 17}, false);
  row("TabSheet2", "QWidget", "PageControl1", {}, false);  // not the active page
  row("Panel4", frame, "TabSheet2", {2, 4, 257, 85}, true);
  row("PortATime", label, "Panel4", {22, 64, 72, 13}, true);
  row("PortBTime", label, "Panel4", {201, 64, 72, 13}, true);
  row("PortAEdit", edit, "Panel4", {4, 39, 70, 21}, true);
  row("PortBEdit", edit, "Panel4", {185, 39, 70, 21}, true);
  row("AtoBBtn", button, "Panel4", {75, 21, 108, 25}, true);
  row("BtoABtn", button, "Panel4", {75, 53, 108, 25}, true);
  row("A2BPanel", label, "Panel4", {75, 21, 108, 25}, true);
  row("B2APanel", label, "Panel4", {75, 53, 108, 25}, true);
  row("ManualBuildChk", check, "Panel4", {3, 2, 88, 17}, false);
  row("ProgressLabel", label, "TabSheet2", {}, false);  // sized to its text
  row("ProgressBar1", "QProgressBar", "TabSheet2", {40, 150, 169, 17}, false);
  row("CurLBAEdit", edit, "TabSheet2", {80, 89, 81, 21}, false);
  row("MaxLBAEdit", edit, "TabSheet2", {80, 101, 81, 21}, false);
  row("WarmBootBtn", button, "TabSheet2", {166, 96, 67, 25}, false);
  row("PollBtn", button, "TabSheet2", {166, 108, 73, 25}, false);
  for (const char* hidden : {"PercentLabel", "Label1", "Label5"}) row(hidden, label, "TabSheet2", {}, false);
  for (const char* hidden : {"ProgressEdit", "PercentEdit"}) row(hidden, edit, "TabSheet2", {}, false);
  row("Panel5", frame, "Panel1", {288, 111, 274, 129}, true);
  row("RaidStatusLabel", label, "Panel5", {91, 12, 143, 16}, true);
  row("GroupBox2", "QGroupBox", "Panel5", {8, 30, 257, 91}, true);
  row("Shape1", frame, "GroupBox2", {116, 21, 131, 25}, true);
  row("Shape2", frame, "GroupBox2", {116, 53, 131, 25}, true);
  for (const char* l : {"Disk1CapEdit", "Disk2CapEdit", "Disk1Mode", "CurModeEdit", "Disk2Mode"})
    row(l, label, "GroupBox2", {}, true);
  row("GroupBox1", "QGroupBox", "Panel1", {15, 238, 545, 131}, true);
  row("DiskInfoLabel", label, "GroupBox1", {223, 9, 172, 16}, true);
  row("Panel2", frame, "GroupBox1", {10, 28, 259, 99}, true);
  row("Panel3", frame, "GroupBox1", {276, 28, 259, 99}, true);
  for (const auto& [n, panel] : {std::pair{'0', "Panel2"}, std::pair{'1', "Panel3"}}) {
    auto name = [n](const char* pattern) { return QString::fromLatin1(pattern).replace(u'#', QLatin1Char(n)); };
    for (const char* l : {"Disk#NameLabel", "Disk#SNLabel", "Disk#ModeLabel", "Disk#SizeLabel"})
      QTest::newRow(qPrintable(name(l))) << name(l) << label << QString::fromLatin1(panel) << QRect() << true;
    const std::pair<const char*, QRect> edits[] = {{"Disk#NameEdit", {66, 5, 187, 21}},
                                                   {"Disk#SNEdit", {67, 28, 187, 21}},
                                                   {"Disk#ModeEdit", {67, 52, 109, 21}},
                                                   {"Disk#SizeEdit", {67, 76, 110, 21}}};
    for (const auto& [e, r] : edits)
      QTest::newRow(qPrintable(name(e))) << name(e) << edit << QString::fromLatin1(panel) << r << true;
  }
  row("ClearDisk1Btn", button, "Panel2", {190, 54, 62, 41}, true);
  row("ClearDisk2Btn", button, "Panel3", {190, 54, 62, 41}, true);
}

void MainWindowTest::formHasTheControlTable() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(bool, visible);
  FakeShell shell;
  TForm1 window(shell.Services());  // constructed, not yet shown
  QSet<QString> names;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->objectName().startsWith(QLatin1String("qt_"))) names.insert(w->objectName());
  }

  QWidget* control = window.findChild<QWidget*>(name);
  QVERIFY2(control != nullptr, qPrintable(name));
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  QCOMPARE(NamedParent(control, names), parent);
  if (!geometry.isNull()) QCOMPARE(control->geometry(), geometry);
  QCOMPARE(!control->isHidden(), visible);
}

void MainWindowTest::initialStates() {
  FakeShell shell;
  TForm1 window(shell.Services());
  auto& u = window.ui();
  QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick Duomark 2"));
  QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
  QCOMPARE(window.size(), QSize(713, 502));
  QCOMPARE(window.minimumSize(), window.maximumSize());
  QCOMPARE(u.PageControl1->currentWidget(), u.TabSheet1);
  QCOMPARE(u.PageControl1->tabText(1), QStringLiteral("Rebuild"));
  for (QWidget* panel : {(QWidget*)u.Panel1, (QWidget*)u.Panel2, (QWidget*)u.Panel3, (QWidget*)u.Panel4,
                         (QWidget*)u.Panel5}) {
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(195, 215, 215));
  }
  const QList<QRadioButton*> items = u.RadioGroup1->findChildren<QRadioButton*>();
  QCOMPARE(items.size(), 4);
  QStringList texts;
  for (QRadioButton* item : items) texts << item->text();
  QCOMPARE(texts, QStringList({"Raid 0", "Raid 1", "Span", "JBOD"}));
  QVERIFY(items[1]->isChecked());
  QVERIFY(u.MBRChk->isChecked());
  QCOMPARE(u.TreeView1->indentation(), 19);
  QCOMPARE(u.TreeView1->editTriggers(), QAbstractItemView::NoEditTriggers);
  QCOMPARE(u.ProgressBar1->minimum(), 0);
  QCOMPARE(u.ProgressBar1->maximum(), 100);
  QCOMPARE(u.ConfigImg->tag(), 0);
  QCOMPARE(u.InfoImg->tag(), 1);
  QCOMPARE(u.AtoBBtn->property("tag").toInt(), 0);
  QCOMPARE(u.BtoABtn->property("tag").toInt(), 1);
  QCOMPARE(u.ClearDisk1Btn->property("tag").toInt(), 0);
  QCOMPARE(u.ClearDisk2Btn->property("tag").toInt(), 1);
  for (QLineEdit* edit : u.Panel2->findChildren<QLineEdit*>()) QVERIFY(edit->isReadOnly());
  // Attached edit labels are blanked; the separate labels carry the captions.
  for (QLabel* label : {u.Disk0NameEditLabel, u.Disk1SNEditLabel, u.ProgressEditLabel}) QVERIFY(label->text().isEmpty());
  QCOMPARE(u.CurLBAEditLabel->text(), QStringLiteral("Current LBA  0x"));
  QCOMPARE(u.PortATime->text(), QStringLiteral("100420120000"));
  QCOMPARE(u.ProgressLabel->pos(), QPoint(43, 133));
  QVERIFY(u.ProgressLabel->width() >= u.ProgressLabel->sizeHint().width());
  QCOMPARE(window.Texts().szDelete, std::string("Delete"));
}

void MainWindowTest::startUpRunsInOrder() {
  FakeShell shell;
  shell.locale = 1031;
  shell.textFolder = QStringLiteral(DUOMARK_TRANSLATIONS_DIR);
  QStringList& log = shell.log;
  ShellServices services = shell.Services();
  // At registration the initial set-up is done but the texts are not loaded yet.
  services.registerDiskNotification = [&](QWidget* w) {
    auto* form = static_cast<TForm1*>(w);
    log << QStringLiteral("register page=%1 caption=%2 textsEmpty=%3 masked=%4")
               .arg(form->ui().PageControl1->currentIndex())
               .arg(form->ui().RefreshBtn->text())
               .arg(AllEmpty(form->Texts()))
               .arg(!form->mask().isEmpty());
    return DeviceChangeSources();
  };
  TForm1* seen = nullptr;
  QMetaObject::Connection hook;
  auto bind = services.bindLibrary;
  services.bindLibrary = [&, bind]() -> void* {
    // The form exists before the binding; hook the discovery signal now.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w)) seen = form;
    }
    hook = QObject::connect(seen, &TForm1::discoveryFinished, [&] {
      log << QStringLiteral("discovery visible=%1 viewer=%2 caption=%3 masked=%4")
                 .arg(seen->isVisible())
                 .arg(seen->Viewer() != nullptr && !seen->Viewer()->isVisible())
                 .arg(seen->ui().RefreshBtn->text())
                 .arg(!seen->mask().isEmpty());
    });
    return bind();
  };

  std::unique_ptr<TForm1> window = StartMainWindow(services);
  QVERIFY(window != nullptr);
  QCOMPARE(seen, window.get());
  QCOMPARE(log, QStringList({"bind", "register page=0 caption=Refresh textsEmpty=1 masked=0", "locale",
                             "discovery visible=1 viewer=1 caption=Aktualisieren masked=1"}));
  QCOMPARE(window->DiscoveryCount(), 1);
  QCOMPARE(window->CurrentView(), View::Configuration);
  QVERIFY(shell.prompter.prompts.empty());
  // Showing again (after a minimise, say) runs no second discovery.
  window->hide();
  window->show();
  QCOMPARE(window->DiscoveryCount(), 1);
}

void MainWindowTest::brokenLibraryGivesOneBoxAndNoWindow() {
  FakeShell shell;
  ShellServices services = shell.Services();
  ModuleLoader loader = SystemModuleLoader();
  loader.open = [] { return dlopen(DUOMARK_BROKEN_BRIDGE, RTLD_NOW); };
  services.bindLibrary = [loader] { return BindBridgeLibraryWith(loader); };
  services.unbindLibrary = [](void*) -> int {
    QTest::qFail("nothing was bound, so nothing may be released", __FILE__, __LINE__);
    return 1;
  };

  const std::unique_ptr<TForm1> window = StartMainWindow(services);
  QVERIFY(window == nullptr);
  QCOMPARE(shell.prompter.prompts.size(), size_t(1));
  QCOMPARE(shell.prompter.prompts[0].question, false);
  QCOMPARE(shell.prompter.prompts[0].title, QString());
  QCOMPARE(shell.prompter.prompts[0].text, QStringLiteral("Initialize the API entries fail!"));
  // Neither notifications nor texts nor discovery were touched.
  QCOMPARE(shell.log, QStringList());
  for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
}

void MainWindowTest::viewSwitch_data() {
  QTest::addColumn<QString>("pressed");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<bool>("configuration");
  QTest::newRow("info, left") << "InfoImg" << Qt::LeftButton << false;
  QTest::newRow("info, right") << "InfoImg" << Qt::RightButton << false;
  QTest::newRow("config, middle") << "ConfigImg" << Qt::MiddleButton << true;
}

void MainWindowTest::viewSwitch() {
  QFETCH(QString, pressed);
  QFETCH(Qt::MouseButton, button);
  QFETCH(bool, configuration);
  Shown s;
  auto& u = s.window->ui();
  // Start from the other view, so that every change is visible.
  s.window->ConfigImgMouseDown(configuration ? u.InfoImg : u.ConfigImg);
  QTest::mousePress(s.window->findChild<SkinPicture*>(pressed), button, {}, QPoint(40, 30));

  for (QWidget* w : {(QWidget*)u.DeviceList, (QWidget*)u.RefreshBtn, (QWidget*)u.PageControl1, (QWidget*)u.Panel5,
                     (QWidget*)u.GroupBox1}) {
    QCOMPARE(w->isVisible(), configuration);
  }
  QCOMPARE(u.TreeView1->isVisible(), !configuration);
  QCOMPARE(u.TreeView1->size(), QSize(530, 350));
  QCOMPARE(u.ConfigImg->source(), QString::fromLatin1(kImageList1[configuration ? 0 : 1]));
  QCOMPARE(u.InfoImg->source(), QString::fromLatin1(kImageList1[configuration ? 3 : 2]));
  // Pressing the view that is shown applies it again, changing nothing.
  QTest::mousePress(s.window->findChild<SkinPicture*>(pressed), Qt::LeftButton, {}, QPoint(40, 30));
  QCOMPARE(u.TreeView1->isVisible(), !configuration);
}

// Records the order in which watched widgets are hidden or shown.
class VisibilityOrder : public QObject {
 public:
  QStringList order;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::HideToParent) order << QStringLiteral("hide ") + watched->objectName();
    if (event->type() == QEvent::ShowToParent) order << QStringLiteral("show ") + watched->objectName();
    return false;
  }
};

void MainWindowTest::viewSwitchSetsVisibilityInOrder() {
  Shown s;
  auto& u = s.window->ui();
  VisibilityOrder spy;
  for (QWidget* w : {(QWidget*)u.DeviceList, (QWidget*)u.RefreshBtn, (QWidget*)u.PageControl1, (QWidget*)u.Panel5,
                     (QWidget*)u.GroupBox1, (QWidget*)u.TreeView1}) {
    w->installEventFilter(&spy);
  }
  s.window->ConfigImgMouseDown(u.InfoImg);
  s.window->ConfigImgMouseDown(u.ConfigImg);
  QCOMPARE(spy.order, QStringList({"hide DeviceList", "hide RefreshBtn", "hide PageControl1", "hide Panel5",
                                   "hide GroupBox1", "show TreeView1", "show DeviceList", "show RefreshBtn",
                                   "show PageControl1", "show Panel5", "show GroupBox1", "hide TreeView1"}));
}

void MainWindowTest::rebuildPageGuard_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("diskCount");
  QTest::addColumn<int>("sectorMode0");
  QTest::addColumn<int>("sectorMode1");
  QTest::addColumn<bool>("fromUser");
  QTest::addColumn<bool>("keeps");
  QTest::newRow("raid 1 with two disks") << 2 << 2 << 0 << 0 << true << true;
  QTest::newRow("raid 1 with one disk") << 2 << 1 << 2 << 0 << true << false;
  QTest::newRow("empty table") << 0 << 0 << 0 << 0 << true << false;
  QTest::newRow("two disks, port 1 sector raid 1") << 5 << 2 << 0 << 2 << true << true;
  QTest::newRow("two disks, port 0 sector raid 1") << 0 << 2 << 2 << 5 << true << true;
  QTest::newRow("two disks, raid 0 sectors") << 1 << 2 << 1 << 1 << true << false;
  QTest::newRow("status display check, no sender") << 1 << 2 << 1 << 1 << false << false;
}

void MainWindowTest::rebuildPageGuard() {
  QFETCH(int, mode);
  QFETCH(int, diskCount);
  QFETCH(int, sectorMode0);
  QFETCH(int, sectorMode1);
  QFETCH(bool, fromUser);
  QFETCH(bool, keeps);
  Shown s;
  auto& u = s.window->ui();
  DeviceRecord& record = s.window->Devices().Record(0);
  record.Mode = mode;
  record.DiskCount = diskCount;
  record.Sectors[0].bytes[sector::kRaidMode] = std::uint8_t(sectorMode0);
  record.Sectors[1].bytes[sector::kRaidMode] = std::uint8_t(sectorMode1);
  const QString warning = QStringLiteral("Attention! There should be two disks with at least one RAID1 disk for Rebuild Mode.");

  if (fromUser) {
    QTabBar* tabs = u.PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  } else {
    u.PageControl1->blockSignals(true);
    u.PageControl1->setCurrentIndex(1);
    u.PageControl1->blockSignals(false);
    s.window->PageControl1Change(false);
  }
  QCOMPARE(u.PageControl1->currentIndex(), keeps ? 1 : 0);
  const bool warned = !keeps && fromUser;
  QCOMPARE(s.shell.prompter.prompts.size(), size_t(warned ? 1 : 0));
  if (warned) {
    QCOMPARE(s.shell.prompter.prompts[0].title, QStringLiteral("Warning"));
    QCOMPARE(s.shell.prompter.prompts[0].text, warning);
    QCOMPARE(s.shell.prompter.prompts[0].question, false);
  }
  if (!keeps && fromUser) {
    // Going back to the configuration page by hand is checked and warned of as well.
    s.shell.prompter.prompts.clear();
    u.PageControl1->blockSignals(true);
    u.PageControl1->setCurrentIndex(1);
    u.PageControl1->blockSignals(false);
    QTabBar* tabs = u.PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(u.PageControl1->currentIndex(), 0);
    QCOMPARE(s.shell.prompter.prompts.size(), size_t(1));
  }
}

void MainWindowTest::dragging_data() {
  QTest::addColumn<QString>("target");  // "form" goes through FormMouseDown directly
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<bool>("moves");
  QTest::newRow("background, right button") << "Image1" << QPoint(40, 480) << Qt::RightButton << true;
  QTest::newRow("background, left button") << "Image1" << QPoint(40, 480) << Qt::LeftButton << true;
  QTest::newRow("panel itself, middle button") << "Panel1" << QPoint(300, 60) << Qt::MiddleButton << true;
  QTest::newRow("label on the panel") << "RaidStatusLabel" << QPoint(5, 5) << Qt::LeftButton << false;
  QTest::newRow("window surface, left button") << "form" << QPoint(5, 200) << Qt::LeftButton << true;
  QTest::newRow("window surface, right button") << "form" << QPoint(5, 200) << Qt::RightButton << false;
}

void MainWindowTest::dragging() {
  QFETCH(QString, target);
  QFETCH(QPoint, at);
  QFETCH(Qt::MouseButton, button);
  QFETCH(bool, moves);
  Shown s;
  const QPoint before = s.window->pos();
  const QPoint by(37, -21);
  QWidget* widget = target == QLatin1String("form") ? s.window.get() : s.window->findChild<QWidget*>(target);
  QVERIFY(widget != nullptr);
  if (target == QLatin1String("form")) {
    // Everything of the surface is covered by the background picture, so the
    // surface's own handler is reached directly.
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    s.window->FormMouseDown(&press);
  } else {
    PressMouse(widget, at, button);
  }
  DragMouse(widget, at, by, button);
  QCOMPARE(s.window->pos(), moves ? before + by : before);
}

void MainWindowTest::closeUnregistersThenReleases() {
  Shown s;
  s.shell.log.clear();
  QTest::mouseClick(s.window->ui().Image2, Qt::LeftButton, {}, QPoint(13, 11));
  QVERIFY(!s.window->isVisible());
  QCOMPARE(s.shell.log, QStringList({"unregister", "release"}));
  s.window.reset();
  QCOMPARE(s.shell.log, QStringList({"unregister", "release", "unbind"}));
}

void MainWindowTest::minimisePicture() {
  Shown s;
  QTest::mouseClick(s.window->ui().Image3, Qt::LeftButton, {}, QPoint(13, 12));
  QVERIFY(s.window->isMinimized());
  // A right click is no click.
  s.window->showNormal();
  QTest::mouseClick(s.window->ui().Image3, Qt::RightButton, {}, QPoint(13, 12));
  QVERIFY(!s.window->isMinimized());
}

void MainWindowTest::roundedShape() {
  Shown s;
  const QRegion mask = s.window->mask();
  QCOMPARE(mask.boundingRect(), QRect(0, 0, 713, 502));
  for (QPoint outside : {QPoint(1, 1), QPoint(711, 1), QPoint(1, 500), QPoint(711, 500)}) QVERIFY(!mask.contains(outside));
  for (QPoint inside : {QPoint(6, 6), QPoint(356, 0), QPoint(0, 251), QPoint(706, 495), QPoint(356, 251)})
    QVERIFY(mask.contains(inside));
}

void MainWindowTest::germanCaptionsOnTheButtons() {
  FakeShell shell;
  shell.locale = 1031;
  shell.textFolder = QStringLiteral(DUOMARK_TRANSLATIONS_DIR);
  TForm1 window(shell.Services());
  auto& u = window.ui();
  QCOMPARE(u.ClearBtn->text(), QStringLiteral("RAID Löschen"));
  QCOMPARE(u.ClearDisk1Btn->text(), QStringLiteral("RAID\nLöschen"));
  QCOMPARE(u.ClearDisk2Btn->text(), QStringLiteral("RAID\nLöschen"));
  QCOMPARE(u.RadioGroup1->title(), QStringLiteral("RAID Konfiguration"));
  QCOMPARE(u.PageControl1->tabText(1), QStringLiteral("Wiederaufbau"));
  QCOMPARE(u.A2BPanel->text(), QStringLiteral("Wiederaufbau==>"));
  QCOMPARE(u.Disk1NameLabel->text(), QStringLiteral("Platte2"));
  // Not localised.
  QCOMPARE(u.RadioGroup1Item3->text(), QStringLiteral("JBOD"));
  QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick Duomark 2"));
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
