// The window as assistive technology and the keyboard meet it: what QAccessible reads
// in every language and state the fit test walks, the keyboard alone driving the main
// operations, and the contrast of the focus ring and the rebuilding indicators.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <cmath>

#include "EmulatedWindow.h"
#include "WindowStates.h"
#include "app/window/SkinPicture.h"
#include "app/window/WindowSkin.h"
#include "ui_MainWindow.h"

using namespace duomark;
using namespace duomark::app;
using namespace duomark::app::testing;

namespace {

// The roles a user operates or reads as a field.
bool Operable(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ProgressBar:
    case QAccessible::StatusBar:
      return true;
    default:
      return false;
  }
}

void Walk(QAccessibleInterface* item, const std::function<void(QAccessibleInterface*)>& visit) {
  if (item == nullptr) return;
  visit(item);
  for (int i = 0; i < item->childCount(); ++i) Walk(item->child(i), visit);
}

QString Describe(QAccessibleInterface* item) {
  const QObject* object = item->object();
  return QStringLiteral("%1 (role %2)")
      .arg(object != nullptr ? object->objectName() : QStringLiteral("?"))
      .arg(int(item->role()));
}

// What the walk finds wrong: unnamed or same-named operable controls among those showing.
QStringList NameFaults(QWidget* window) {
  QStringList faults;
  QHash<QString, QString> seen;
  Walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* item) {
    if (item->state().invisible || !Operable(item->role())) return;
    const QString name = item->text(QAccessible::Name).trimmed();
    if (name.isEmpty()) {
      faults << Describe(item) + QStringLiteral(" has no name");
      return;
    }
    if (seen.contains(name)) faults << QStringLiteral("\"%1\" names %2 and %3").arg(name, seen[name], Describe(item));
    seen.insert(name, Describe(item));
  });
  return faults;
}

QWidget* LabelledBy(QWidget* field) {
  QAccessibleInterface* item = QAccessible::queryAccessibleInterface(field);
  const auto relations = item->relations(QAccessible::Label);
  for (const auto& relation : relations) {
    if (auto* label = qobject_cast<QWidget*>(relation.first->object())) return label;
  }
  return nullptr;
}

// WCAG 2 contrast ratio.
double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The least contrast between the focus ring a control draws and the pixels beside it;
// 0 when no ring is drawn.
double RingContrast(QWidget* control) {
  const QImage image = control->grab().toImage();
  const QRgb ring = FocusRingColour().rgb();
  double least = 0;
  bool found = false;
  for (int y = 1; y + 1 < image.height(); ++y) {
    for (int x = 1; x + 1 < image.width(); ++x) {
      if (image.pixel(x, y) != ring) continue;
      for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        const QRgb beside = image.pixel(x + d.x(), y + d.y());
        if (beside == ring) continue;
        const double ratio = Contrast(QColor(ring), QColor(beside));
        least = found ? std::min(least, ratio) : ratio;
        found = true;
      }
    }
  }
  return least;
}

QWidget* Focused() { return QApplication::focusWidget(); }

void Press(QWidget* w, Qt::Key key = Qt::Key_Space) { QTest::keyClick(w, key); }

// Tabs from the focused control until it comes round; the controls in the order met.
QList<QWidget*> TabChain() {
  QList<QWidget*> chain;
  QWidget* first = Focused();
  for (int i = 0; i < 100 && Focused() != nullptr; ++i) {
    chain << Focused();
    QTest::keyClick(Focused(), Qt::Key_Tab);
    if (Focused() == first) break;
  }
  return chain;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyControlIsNamed_data();
  void everyControlIsNamed();
  void pictureButtonsArePressable();
  void fieldsAreLabelledAndNamedByDisk();
  void theProgressBarReadsWithItsDecimal();
  void theKeyboardAloneCreatesDeletesAndRebuilds();
  void focusAndIndicatorsContrast();
};

void AccessibilityTest::everyControlIsNamed_data() { AddEveryLanguageAndState(); }

void AccessibilityTest::everyControlIsNamed() {
  QFETCH(int, locale);
  QFETCH(QString, state);
  EmulatedWindow e;
  QVERIFY(PrepareInLanguage(e, locale, state));
  auto& u = e.window->ui();
  QStringList faults = NameFaults(e.window.get());
  // The information view has its own controls.
  e.window->switchView(View::Information);
  faults << NameFaults(e.window.get());
  e.window->switchView(View::Configuration);
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));

  // A hidden label keeps no text a reader could still find.
  for (QLabel* age : {u.disk1AgeLabel, u.disk2AgeLabel}) {
    if (age->isHidden()) QVERIFY2(age->text().isEmpty(), qPrintable(age->objectName()));
  }
  QCOMPARE(QAccessible::queryAccessibleInterface(u.activityLabel)->role(), QAccessible::StatusBar);
  // Names are in the window's language: the view button says what the texts say.
  QCOMPARE(u.informationViewButton->accessibleName(), ToQString(e.window->texts().szInformationView));
}

void AccessibilityTest::pictureButtonsArePressable() {
  EmulatedWindow e;
  e.Start();
  auto& u = e.window->ui();
  QVERIFY(QTest::qWaitForWindowExposed(e.window.get()));
  for (SkinPicture* picture : {u.closeButton, u.minimiseButton, u.configurationViewButton, u.informationViewButton}) {
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(picture);
    QCOMPARE(item->role(), QAccessible::Button);
    QVERIFY2(item->state().focusable, qPrintable(picture->objectName()));
    QVERIFY(item->actionInterface() != nullptr);
    QVERIFY(item->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  QCOMPARE(QAccessible::queryAccessibleInterface(u.backgroundPicture)->role(), QAccessible::Client);
  // The view buttons by press action, Space and Return, and the shortcuts in their tooltips.
  QAccessible::queryAccessibleInterface(u.informationViewButton)
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(e.window->currentView(), View::Information);
  u.configurationViewButton->setFocus();
  Press(u.configurationViewButton, Qt::Key_Return);
  QCOMPARE(e.window->currentView(), View::Configuration);
  u.informationViewButton->setFocus();
  Press(u.informationViewButton);
  QCOMPARE(e.window->currentView(), View::Information);
  QVERIFY(u.configurationViewButton->toolTip().contains(QStringLiteral("Ctrl+1")));
  QVERIFY(u.informationViewButton->toolTip().contains(QStringLiteral("Ctrl+2")));
  // Minimise and close by key.
  u.minimiseButton->setFocus();
  Press(u.minimiseButton);
  QVERIFY(e.window->isMinimized());
  e.window->showNormal();
  u.closeButton->setFocus();
  Press(u.closeButton);
  QVERIFY(!e.window->isVisible());
}

void AccessibilityTest::fieldsAreLabelledAndNamedByDisk() {
  EmulatedWindow e;
  e.locale = 1031;
  e.textFolder = kTranslations;
  QVERIFY(Prepare(e, QStringLiteral("mirror")));
  auto& u = e.window->ui();
  const struct {
    QLineEdit* field;
    QLabel* caption;
    const char* name;
  } fields[] = {
      {u.disk1SerialEdit, u.disk1SerialLabel, "Platte1 Seriennr."},  {u.disk2ModeEdit, u.disk2ModeLabel, nullptr},
      {u.disk2SizeEdit, u.disk2SizeLabel, nullptr},                {u.disk1ModelEdit, u.disk1NameLabel, nullptr},
      {u.rebuildDisk2ModeEdit, u.rebuildDisk2Label, nullptr},      {u.currentLbaEdit, u.currentLbaEditLabel, nullptr},
  };
  for (const auto& f : fields) {
    QCOMPARE(LabelledBy(f.field), f.caption);
    if (f.name != nullptr) QCOMPARE(f.field->accessibleName(), QString::fromUtf8(f.name));
  }
  const QString disk1 = u.disk1NameLabel->text();
  const QString disk2 = u.disk2NameLabel->text();
  const Texts& texts = e.window->texts();
  QCOMPARE(u.disk1ModelEdit->accessibleName(), disk1 + u' ' + ToQString(texts.szModel));
  QVERIFY(u.disk2SizeEdit->accessibleName().startsWith(disk2));
  // The same captions, told apart by what they act on.
  QVERIFY(u.disk1DeleteButton->accessibleName().contains(disk1));
  QVERIFY(u.disk2DeleteButton->accessibleName().contains(disk2));
  QCOMPARE(u.rebuild1To2Button->accessibleName(), ToQString(FillInText(texts.szRebuildFrom, {disk1.toStdString(), disk2.toStdString()})));
  QCOMPARE(u.disk1DeleteButton->text(), u.deleteArrayButton->text());
}

void AccessibilityTest::theProgressBarReadsWithItsDecimal() {
  EmulatedWindow e;
  QVERIFY(Prepare(e, QStringLiteral("rebuilding")));
  auto& u = e.window->ui();
  u.progressEdit->setText(QStringLiteral("0.2"));
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(u.progressBar);
  QVERIFY(bar->valueInterface() != nullptr);
  QCOMPARE(bar->valueInterface()->currentValue().toDouble(), 0.2);
  QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
  QVERIFY(!bar->text(QAccessible::Name).isEmpty());
}

void AccessibilityTest::theKeyboardAloneCreatesDeletesAndRebuilds() {
  EmulatedWindow e;
  QVERIFY(StartWithTwoDisks(e, k500GB));
  auto& u = e.window->ui();
  e.window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
  // Focus starts on the device list, never on the working area's frame.
  QCOMPARE(Focused(), u.deviceList);

  const QList<QWidget*> chain = TabChain();
  QVERIFY(!chain.contains(u.workingArea));
  for (QWidget* w : {(QWidget*)u.closeButton, (QWidget*)u.minimiseButton, (QWidget*)u.configurationViewButton,
                     (QWidget*)u.informationViewButton, (QWidget*)u.refreshButton, (QWidget*)u.over2TBCheck,
                     (QWidget*)u.applyButton, (QWidget*)u.disk1ModeEdit, (QWidget*)u.disk1SizeEdit}) {
    QVERIFY2(chain.contains(w), qPrintable(w->objectName()));
  }
  // The order of the screen: the mode before the size, each a disk's fields top to bottom.
  auto before = [&](QWidget* a, QWidget* b) { return chain.indexOf(a) < chain.indexOf(b); };
  QWidget* mode = chain.contains(u.raid0Choice) ? (QWidget*)u.raid0Choice : nullptr;
  for (QRadioButton* item : {u.raid1Choice, u.spanChoice, u.jbodChoice})
    if (mode == nullptr && chain.contains(item)) mode = item;
  QVERIFY(mode != nullptr);
  QVERIFY(before(mode, u.over2TBCheck));
  QVERIFY(before(u.over2TBCheck, u.applyButton));
  QVERIFY(before(u.disk1SerialEdit, u.disk1ModeEdit));
  QVERIFY(before(u.disk1ModeEdit, u.disk1SizeEdit));

  // The views by their shortcuts.
  QTest::keyClick(e.window.get(), Qt::Key_2, Qt::ControlModifier);
  QCOMPARE(e.window->currentView(), View::Information);
  QTest::keyClick(e.window.get(), Qt::Key_1, Qt::ControlModifier);
  QCOMPARE(e.window->currentView(), View::Configuration);

  // A mirror made by keyboard: the mode by Space, Create by Space.
  u.raid1Choice->setFocus(Qt::TabFocusReason);
  Press(u.raid1Choice);
  QVERIFY(u.raid1Choice->isChecked());
  QVERIFY(u.applyButton->isEnabled());
  e.prompter.answers = {true};
  u.applyButton->setFocus(Qt::TabFocusReason);
  Press(u.applyButton);
  QVERIFY(e.ReturnAfterWarmBoot());
  QVERIFY(u.deleteArrayButton->isVisible());
  QVERIFY(Focused() != u.workingArea);

  // Disk 2 is pulled and comes back a stranger; it is rebuilt from disk 1 by keyboard.
  QVERIFY(e.Emu("pull 1 2"));
  e.window->onHotSwapTick();
  QVERIFY(e.Emu("insert 1 2"));
  u.refreshButton->setFocus(Qt::TabFocusReason);
  Press(u.refreshButton);
  QCOMPARE(Focused(), u.refreshButton);  // focus stays where the user was
  QTabBar* tabs = u.pages->tabBar();
  tabs->setFocus(Qt::TabFocusReason);
  if (u.pages->currentWidget() != u.rebuildPage) QTest::keyClick(tabs, Qt::Key_Right);
  QCOMPARE(u.pages->currentWidget(), u.rebuildPage);
  QVERIFY(u.rebuild1To2Button->isEnabled());
  e.prompter.prompts.clear();
  e.prompter.answers = {true, true};
  u.rebuild1To2Button->setFocus(Qt::TabFocusReason);
  Press(u.rebuild1To2Button);
  QVERIFY(!e.prompter.prompts.empty());
  QVERIFY(e.ReturnAfterWarmBoot());

  // The array deleted by keyboard.
  e.Advance(60000);
  e.window->onRebuildPollTick();
  QTest::keyClick(e.window.get(), Qt::Key_1, Qt::ControlModifier);
  if (u.pages->currentWidget() != u.configurationPage) {
    tabs->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs, Qt::Key_Left);
  }
  QVERIFY(u.deleteArrayButton->isVisible());
  e.prompter.prompts.clear();
  e.prompter.answers = {true};
  u.deleteArrayButton->setFocus(Qt::TabFocusReason);
  Press(u.deleteArrayButton);
  QVERIFY(!e.prompter.prompts.empty());
  QVERIFY(e.ReturnAfterWarmBoot());
  QVERIFY(!u.deleteArrayButton->isVisible());
}

void AccessibilityTest::focusAndIndicatorsContrast() {
  EmulatedWindow e;
  QVERIFY(StartWithTwoDisks(e, k500GB));
  auto& u = e.window->ui();
  e.window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(e.window.get()));
  // The focus ring as drawn once the keyboard moves the focus, against what lies beside
  // it: at least 3:1.
  QTest::keyClick(Focused(), Qt::Key_Tab);
  for (QWidget* control : {(QWidget*)u.pages->tabBar(), (QWidget*)u.raid1Choice, (QWidget*)u.over2TBCheck}) {
    control->setFocus(Qt::TabFocusReason);
    QCOMPARE(Focused(), control);
    const double ratio = RingContrast(control);
    QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: %2:1").arg(control->objectName()).arg(ratio)));
  }
  // The rebuilding indicators' text on their yellow: at least 4.5:1.
  for (QLabel* indicator : {u.rebuilding1To2Indicator, u.rebuilding2To1Indicator}) {
    const QPalette palette = indicator->palette();
    const double ratio = Contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window));
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
  }
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
