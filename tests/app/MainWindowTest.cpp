// The main window: its initial state, start-up order, binding failure, view switch,
// moving, closing and shape.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "app/Program.h"
#include "app/window/RaidInfoDialog.h"
#include "app/window/SkinPicture.h"
#include "bridge/BridgeLibrary.h"
#include "ShellFakes.h"
#include "ui_MainWindow.h"

#include <dlfcn.h>

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

// Sends the press straight to the widget, with the global position taken from the widget's own
// mapping, so a handler that works in global coordinates sees consistent numbers.
void PressMouse(QWidget* target, QPoint local, Qt::MouseButton button) {
  QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), button, button, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

// The move names no cause button but reports the held one in buttons, as Qt does for drags; the
// release then names the button and leaves none held. Both land at local + by.
void DragMouse(QWidget* target, QPoint local, QPoint by, Qt::MouseButton button) {
  const QPoint to = local + by;
  QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(local) + by, Qt::NoButton, button, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(local) + by, button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// A started window ready for input: discovery has run once and the window sits at its design
// position, so moves and the mask are measured from a known place.
struct ShownWindow {
  // Declared before window, so the window is destroyed first and can still reach the fake shell's
  // services while it closes.
  FakeShell shell;
  std::unique_ptr<MainWindow> window;
  ShownWindow() {
    window = StartMainWindow(shell.Services());
    WaitForFirstDiscovery(*window);
    window->move(MainWindow::kDesignPosition);
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initialStates();
  void startUpRunsInOrder();
  void brokenLibraryGivesOneBoxAndNoWindow();
  void viewSwitch_data();
  void viewSwitch();
  void viewSwitchSetsVisibilityInOrder();
  void dragging_data();
  void dragging();
  void closeUnregistersThenReleases();
  void minimisePicture();
  void roundedShape();
  void germanCaptionsOnTheButtons();
  void messageBoxesSpeakTheTextsLanguage();
  void aQuestionThatLosesDataDefaultsToNo();
};

// Built directly rather than through StartMainWindow, so these checks see the state set up by the
// constructor alone.
void MainWindowTest::initialStates() {
  FakeShell shell;
  MainWindow window(shell.Services());
  auto& u = window.ui();
  QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick Duomark 2"));
  QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
  QCOMPARE(window.size(), QSize(713, 502));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  QCOMPARE(window.minimumSize(), window.maximumSize());
  QCOMPARE(u.pages->currentWidget(), u.configurationPage);
  QCOMPARE(u.pages->tabText(1), QStringLiteral("Rebuild"));
  for (QWidget* panel : {(QWidget*)u.workingArea, (QWidget*)u.disk1Panel, (QWidget*)u.disk2Panel,
                         (QWidget*)u.rebuildDirectionArea, (QWidget*)u.raidStatusArea}) {
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(195, 215, 215));
  }
  const QList<QRadioButton*> items = u.modeChoiceGroup->findChildren<QRadioButton*>();
  QCOMPARE(items.size(), 4);
  QStringList texts;
  for (QRadioButton* item : items) texts << item->text();
  QCOMPARE(texts, QStringList({"Raid 0", "Raid 1", "Span", "JBOD"}));
  // Of Raid 0, Raid 1, Span and JBOD, the second, Raid 1, starts checked.
  QVERIFY(items[1]->isChecked());
  QVERIFY(u.includeMbrCheck->isChecked());
  // The tree control is made when the information view first shows it.
  QVERIFY(!u.deviceTree->made());
  QCOMPARE(u.deviceTree->tree()->indentation(), 19);
  QCOMPARE(u.deviceTree->tree()->editTriggers(), QAbstractItemView::NoEditTriggers);
  QVERIFY(u.deviceTree->tree()->isHeaderHidden());
  QCOMPARE(u.progressBar->minimum(), 0);
  QCOMPARE(u.progressBar->maximum(), 100);
  // The rebuild indicators are moved to cover their buttons exactly.
  QCOMPARE(u.rebuilding1To2Indicator->geometry(), u.rebuild1To2Button->geometry());
  QCOMPARE(u.rebuilding2To1Indicator->geometry(), u.rebuild2To1Button->geometry());
  // Created hidden, and nothing shows them.
  for (QWidget* hidden : {(QWidget*)u.sectorViewerButton, (QWidget*)u.includeMbrCheck, (QWidget*)u.manualModeCheck,
                          (QWidget*)u.warmBootButton, (QWidget*)u.pollButton, (QWidget*)u.percentEdit,
                          (QWidget*)u.currentLbaEdit, (QWidget*)u.maxLbaEdit}) {
    // The object name in the message tells which of the eight widgets was shown.
    QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
  }
  for (QLineEdit* edit : u.disk1Panel->findChildren<QLineEdit*>()) QVERIFY(edit->isReadOnly());
  // Attached edit labels are blanked; the separate labels carry the captions.
  for (QLabel* label : {u.disk1ModelEditLabel, u.disk2SerialEditLabel, u.progressEditLabel})
    QVERIFY(label->text().isEmpty());
  QCOMPARE(u.currentLbaEditLabel->text(), QStringLiteral("Current LBA  0x"));
  // The age labels' placeholder is gone before a status fills them.
  QVERIFY(u.disk1AgeLabel->text().isEmpty());
  QCOMPARE(u.progressLabel->pos(), QPoint(43, 133));
  // A width at least the size hint means the caption is not clipped.
  QVERIFY(u.progressLabel->width() >= u.progressLabel->sizeHint().width());
  // No locale or text folder is set on this shell, so the English texts are in use.
  QCOMPARE(window.texts().szDelete, std::string("Delete"));
}

void MainWindowTest::startUpRunsInOrder() {
  FakeShell shell;
  // With this locale and the translations folder the texts load in German, which is how the log
  // tells loaded texts (Aktualisieren) from the built-in caption (Refresh).
  shell.locale = 1031;
  shell.textFolder = QStringLiteral(DUOMARK_TRANSLATIONS_DIR);
  QStringList& log = shell.log;
  ShellServices services = shell.Services();
  // At registration the initial set-up is done but the texts are not loaded yet.
  services.registerDiskNotification = [&](QWidget* w) {
    auto* form = static_cast<MainWindow*>(w);
    log << QStringLiteral("register page=%1 caption=%2 textsEmpty=%3 masked=%4")
               .arg(form->ui().pages->currentIndex())
               .arg(form->ui().refreshButton->text())
               .arg(AllEmpty(form->texts()))
               .arg(!form->mask().isEmpty());
    return DeviceChangeSources();
  };
  MainWindow* seen = nullptr;
  QMetaObject::Connection hook;
  // The original binder is copied into the wrapper; calling services.bindLibrary from inside would
  // call the wrapper again, since the wrapper replaces that member.
  auto bind = services.bindLibrary;
  services.bindLibrary = [&, bind]() -> void* {
    // The form exists before the binding; hook the discovery signal now.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<MainWindow*>(w)) seen = form;
    }
    hook = QObject::connect(seen, &MainWindow::discoveryFinished, [&] {
      log << QStringLiteral("discovery visible=%1 viewer=%2 caption=%3 masked=%4")
                 .arg(seen->isVisible())
                 .arg(seen->viewer() != nullptr)
                 .arg(seen->ui().refreshButton->text())
                 .arg(!seen->mask().isEmpty());
    });
    return bind();
  };

  std::unique_ptr<MainWindow> window = StartMainWindow(services);
  QVERIFY(window != nullptr);
  // The first discovery runs once the window is on screen.
  QCOMPARE(window->discoveryCount(), 0);
  QVERIFY(window->isVisible());
  QVERIFY(WaitForFirstDiscovery(*window));
  QCOMPARE(seen, window.get());
  // Binding comes first, then registration with default captions and no mask, then the locale
  // query, and only then discovery, by which time the window is visible, masked and in German,
  // with no viewer open.
  QCOMPARE(log, QStringList({"bind", "register page=0 caption=Refresh textsEmpty=1 masked=0", "locale",
                             "discovery visible=1 viewer=0 caption=Aktualisieren masked=1"}));
  QCOMPARE(window->discoveryCount(), 1);
  QCOMPARE(window->currentView(), View::Configuration);
  QVERIFY(shell.prompter.prompts.empty());
  // Showing again (after a minimise, say) runs no second discovery.
  window->hide();
  window->show();
  QCOMPARE(window->discoveryCount(), 1);
}

void MainWindowTest::brokenLibraryGivesOneBoxAndNoWindow() {
  FakeShell shell;
  ShellServices services = shell.Services();
  // Starts from the system loader and swaps only its open step, so the real binding code runs
  // against a library that fails to bind.
  ModuleLoader loader = SystemModuleLoader();
  loader.open = [] { return dlopen(DUOMARK_BROKEN_BRIDGE, RTLD_NOW); };
  services.bindLibrary = [loader] { return BindBridgeLibraryWith(loader); };
  // Releasing a library that was never bound fails the test.
  services.unbindLibrary = [](void*) -> int {
    QTest::qFail("nothing was bound, so nothing may be released", __FILE__, __LINE__);
    return 1;
  };

  const std::unique_ptr<MainWindow> window = StartMainWindow(services);
  QVERIFY(window == nullptr);
  // Exactly one box: a plain message, not a question, with no title.
  QCOMPARE(shell.prompter.prompts.size(), size_t(1));
  QCOMPARE(shell.prompter.prompts[0].question, false);
  QCOMPARE(shell.prompter.prompts[0].title, QString());
  QCOMPARE(shell.prompter.prompts[0].text, QStringLiteral("Initialize the API entries fail!"));
  // Neither notifications nor texts nor discovery were touched.
  QCOMPARE(shell.log, QStringList());
  // No top-level widget may be left visible, so the form was never shown.
  for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
}

void MainWindowTest::viewSwitch_data() {
  QTest::addColumn<QString>("pressed");
  QTest::addColumn<Qt::MouseButton>("button");
  // Whether the configuration view is expected after the press; the button column shows that any
  // mouse button switches.
  QTest::addColumn<bool>("configuration");
  QTest::newRow("info, left") << "informationViewButton" << Qt::LeftButton << false;
  QTest::newRow("info, right") << "informationViewButton" << Qt::RightButton << false;
  QTest::newRow("config, middle") << "configurationViewButton" << Qt::MiddleButton << true;
}

void MainWindowTest::viewSwitch() {
  QFETCH(QString, pressed);
  QFETCH(Qt::MouseButton, button);
  QFETCH(bool, configuration);
  ShownWindow s;
  auto& u = s.window->ui();
  // Start from the other view, so that every change is visible.
  s.window->switchView(configuration ? View::Information : View::Configuration);
  // A press alone switches the view; no release or click is needed.
  QTest::mousePress(s.window->findChild<SkinPicture*>(pressed), button, {}, QPoint(40, 30));

  for (QWidget* w : {(QWidget*)u.deviceList, (QWidget*)u.refreshButton, (QWidget*)u.pages, (QWidget*)u.raidStatusArea,
                     (QWidget*)u.diskInformationBox}) {
    QCOMPARE(w->isVisible(), configuration);
  }
  QCOMPARE(u.deviceTree->isVisible(), !configuration);
  QCOMPARE(u.deviceTree->size(), QSize(530, 350));
  // The configuration button shows image 0 when its view is active and 1 otherwise; the
  // information button shows 2 when its view is active and 3 otherwise.
  QCOMPARE(u.configurationViewButton->source(), QString::fromLatin1(kViewButtonImages[configuration ? 0 : 1]));
  QCOMPARE(u.informationViewButton->source(), QString::fromLatin1(kViewButtonImages[configuration ? 3 : 2]));
  // Pressing the view that is shown applies it again, changing nothing.
  QTest::mousePress(s.window->findChild<SkinPicture*>(pressed), Qt::LeftButton, {}, QPoint(40, 30));
  QCOMPARE(u.deviceTree->isVisible(), !configuration);
}

// Records the order in which watched widgets are hidden or shown.
class VisibilityOrder : public QObject {
 public:
  QStringList order;
  // HideToParent and ShowToParent come only from explicit hide and show calls on the widget, so
  // the list records what switchView sets, not changes inherited from a parent; returning false
  // lets each event go on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::HideToParent) order << QStringLiteral("hide ") + watched->objectName();
    if (event->type() == QEvent::ShowToParent) order << QStringLiteral("show ") + watched->objectName();
    return false;
  }
};

void MainWindowTest::viewSwitchSetsVisibilityInOrder() {
  ShownWindow s;
  auto& u = s.window->ui();
  VisibilityOrder spy;
  for (QWidget* w : {(QWidget*)u.deviceList, (QWidget*)u.refreshButton, (QWidget*)u.pages, (QWidget*)u.raidStatusArea,
                     (QWidget*)u.diskInformationBox, (QWidget*)u.deviceTree}) {
    w->installEventFilter(&spy);
  }
  // The window starts in the configuration view, so the first switch hides the five configuration
  // widgets in turn before showing the tree, and the second shows them again before hiding the
  // tree.
  s.window->switchView(View::Information);
  s.window->switchView(View::Configuration);
  QCOMPARE(spy.order, QStringList({"hide deviceList", "hide refreshButton", "hide pages", "hide raidStatusArea",
                                   "hide diskInformationBox", "show deviceTree", "show deviceList",
                                   "show refreshButton", "show pages", "show raidStatusArea",
                                   "show diskInformationBox", "hide deviceTree"}));
}

void MainWindowTest::dragging_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QPoint>("at");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<bool>("moves");
  // The background and the panel itself move the window with any button; a label on the panel
  // takes the press, and the window stays put.
  QTest::newRow("background, right button") << "backgroundPicture" << QPoint(40, 480) << Qt::RightButton << true;
  QTest::newRow("background, left button") << "backgroundPicture" << QPoint(40, 480) << Qt::LeftButton << true;
  QTest::newRow("panel itself, middle button") << "workingArea" << QPoint(300, 60) << Qt::MiddleButton << true;
  QTest::newRow("label on the panel") << "raidStatusLabel" << QPoint(5, 5) << Qt::LeftButton << false;
}

void MainWindowTest::dragging() {
  QFETCH(QString, target);
  QFETCH(QPoint, at);
  QFETCH(Qt::MouseButton, button);
  QFETCH(bool, moves);
  ShownWindow s;
  const QPoint before = s.window->pos();
  // An offset with a negative y, so both directions of movement are checked.
  const QPoint by(37, -21);
  QWidget* widget = s.window->findChild<QWidget*>(target);
  QVERIFY(widget != nullptr);
  PressMouse(widget, at, button);
  DragMouse(widget, at, by, button);
  QCOMPARE(s.window->pos(), moves ? before + by : before);
}

void MainWindowTest::closeUnregistersThenReleases() {
  ShownWindow s;
  // The start-up entries are cleared so only what closing does is compared.
  s.shell.log.clear();
  QTest::mouseClick(s.window->ui().closeButton, Qt::LeftButton, {}, QPoint(13, 11));
  QVERIFY(!s.window->isVisible());
  // Closing hides the window, unregisters and then releases, but keeps the library bound;
  // unbinding comes only when the window is destroyed.
  QCOMPARE(s.shell.log, QStringList({"unregister", "release"}));
  s.window.reset();
  QCOMPARE(s.shell.log, QStringList({"unregister", "release", "unbind"}));
}

void MainWindowTest::minimisePicture() {
  ShownWindow s;
  QTest::mouseClick(s.window->ui().minimiseButton, Qt::LeftButton, {}, QPoint(13, 12));
  QVERIFY(s.window->isMinimized());
  // A right click is no click.
  s.window->showNormal();
  QTest::mouseClick(s.window->ui().minimiseButton, Qt::RightButton, {}, QPoint(13, 12));
  QVERIFY(!s.window->isMinimized());
}

void MainWindowTest::roundedShape() {
  ShownWindow s;
  const QRegion mask = s.window->mask();
  // The mask spans the whole 713 by 502 window but leaves out the corner pixels.
  QCOMPARE(mask.boundingRect(), QRect(0, 0, 713, 502));
  for (QPoint outside : {QPoint(1, 1), QPoint(711, 1), QPoint(1, 500), QPoint(711, 500)}) QVERIFY(!mask.contains(outside));
  // The points are the middles of the top and left edges (356 is 713 / 2 rounded down, 251 is 502
  // / 2), points 6 pixels in from the top-left and bottom-right corners, and the centre.
  for (QPoint inside : {QPoint(6, 6), QPoint(356, 0), QPoint(0, 251), QPoint(706, 495), QPoint(356, 251)})
    QVERIFY(mask.contains(inside));
}

void MainWindowTest::germanCaptionsOnTheButtons() {
  FakeShell shell;
  shell.locale = 1031;
  shell.textFolder = QStringLiteral(DUOMARK_TRANSLATIONS_DIR);
  MainWindow window(shell.Services());
  auto& u = window.ui();
  QCOMPARE(u.deleteArrayButton->text(), QStringLiteral("RAID löschen"));
  QCOMPARE(u.disk1DeleteButton->text(), QStringLiteral("RAID löschen"));
  QCOMPARE(u.disk2DeleteButton->text(), QStringLiteral("RAID löschen"));
  QCOMPARE(u.modeChoiceGroup->title(), QStringLiteral("RAID-Konfiguration"));
  QCOMPARE(u.pages->tabText(1), QStringLiteral("Wiederaufbau"));
  QCOMPARE(u.rebuilding1To2Indicator->text(), QStringLiteral("Wiederaufbau==>"));
  QCOMPARE(u.disk2NameLabel->text(), QStringLiteral("Platte2"));
  // Not localised.
  QCOMPARE(u.jbodChoice->text(), QStringLiteral("JBOD"));
  QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick Duomark 2"));
}

void MainWindowTest::messageBoxesSpeakTheTextsLanguage() {
  // The buttons of a real box, read while it is open; then No is pressed.
  const auto buttonsOfABox = [](QWidget* owner) {
    QStringList buttons;
    QTimer::singleShot(0, [&buttons] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No}) buttons << box->button(b)->text();
      box->button(QMessageBox::No)->click();
    });
    MessageBoxPrompter prompter;
    const bool yes = prompter.Ask(owner, QStringLiteral("title"), QStringLiteral("text"), {});
    return yes ? QStringList() : buttons;
  };
  {
    FakeShell shell;
    // A German locale other than the one used above still gives German buttons.
    shell.locale = 2055;  // German (Switzerland)
    MainWindow window(shell.Services());
    QCOMPARE(buttonsOfABox(&window), QStringList({"&Ja", "&Nein"}));
  }
  FakeShell shell;
  shell.locale = 1041;
  auto window = std::make_unique<MainWindow>(shell.Services());
  QCOMPARE(buttonsOfABox(window.get()), QStringList({"はい(&Y)", "いいえ(&N)"}));
  // Once the window is gone, a box with no owner uses the English captions.
  window.reset();
  QCOMPARE(buttonsOfABox(nullptr), QStringList({"&Yes", "&No"}));
}

void MainWindowTest::aQuestionThatLosesDataDefaultsToNo() {
  // What a real box shows under its text, and which button Return presses.
  for (const bool defaultNo : {true, false}) {
    QString informative;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      informative = box->informativeText();
      defaultButton = box->standardButton(box->defaultButton());
      // Return presses whichever button is the default, so the answer reveals the default as well.
      QTest::keyClick(box, Qt::Key_Return);
    });
    MessageBoxPrompter prompter;
    const bool yes = prompter.Ask(nullptr, QStringLiteral("title"), QStringLiteral("text"),
                                  {QStringLiteral("Enclosure SN X: the data on Disk1 will be lost."), defaultNo});
    QCOMPARE(informative, QStringLiteral("Enclosure SN X: the data on Disk1 will be lost."));
    QCOMPARE(defaultButton, defaultNo ? QMessageBox::No : QMessageBox::Yes);
    QCOMPARE(yes, !defaultNo);
  }
}

// QTEST_MAIN creates a QApplication, which the widgets and message boxes need.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
