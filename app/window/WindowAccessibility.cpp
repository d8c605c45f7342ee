/*
 * Sets up what a screen reader sees in the main window. A factory, installed once, gives three
 * kinds of widgets their own accessible interface: skin pictures that act as buttons, labels
 * marked as status lines, and progress bars linked to a line edit. MarkStatusLine and
 * ReadValueFrom mark a widget through a dynamic property, and the factory reads that property when
 * it is asked for an interface. NameControls sets names, buddies, tooltips and tab order from the
 * loaded texts and the labels' current captions. KeepFocus puts focus back on a usable control
 * when it has none.
 */
#include "app/window/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>

#include "app/texts/TextTable.h"
#include "app/window/SkinPicture.h"
#include "ui_MainWindow.h"

namespace duomark::app {

namespace {

// Property names that the factory reads on QLabel and QProgressBar objects; widgets without them
// get Qt's default interfaces.
constexpr const char* kStatusLineProperty = "duomarkStatusLine";
constexpr const char* kValueFromProperty = "duomarkValueFrom";

class PictureButtonAccessible : public QAccessibleWidget {
 public:
  explicit PictureButtonAccessible(SkinPicture* picture) : QAccessibleWidget(picture, QAccessible::Button) {}

  // A reader sees press and focus actions; a press on a disabled picture does nothing, and any
  // other action goes to the base class.
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      if (widget()->isEnabled()) static_cast<SkinPicture*>(widget())->press();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// A label read as a status line: a reader announces its changes.
class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  // When no accessible name is set, the label's text serves as the name, so the reader hears the
  // current status.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

// A progress bar whose value is the number another field shows, decimals and all.
class FractionBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  // edit_ is a QPointer: if the edit is destroyed it reads as null, and the value falls back to
  // the bar's own value.
  FractionBarAccessible(QProgressBar* bar, QLineEdit* edit)
      : QAccessibleWidget(bar, QAccessible::ProgressBar), bar_(bar), edit_(edit) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    // The edit's text "42.5" reads as "42.5%"; with no edit the text is just "%".
    if (t == QAccessible::Value) return QStringLiteral("%1%").arg(edit_ ? edit_->text() : QString());
    return QAccessibleWidget::text(t);
  }
  // The edit's text is parsed as a number. Text that does not parse, such as an empty field, falls
  // back to the bar's integer value.
  QVariant currentValue() const override {
    bool ok = false;
    const double value = edit_ ? edit_->text().toDouble(&ok) : 0.0;
    return ok ? value : double(bar_->value());
  }
  // Setting is ignored, so the value can only be read.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return bar_->maximum(); }
  QVariant minimumValue() const override { return bar_->minimum(); }
  QVariant minimumStepSize() const override { return 0.1; }

 private:
  QProgressBar* bar_;
  QPointer<QLineEdit> edit_;
};

// Qt calls this for each object it needs an interface for; a null return leaves Qt's default. A
// SkinPicture is matched by its qualified class name, and one that is not a button falls through
// to null.
QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("duomark::app::SkinPicture")) {
    auto* picture = static_cast<SkinPicture*>(object);
    if (picture->isButton()) return new PictureButtonAccessible(picture);
  } else if (className == QLatin1String("QLabel") && object->property(kStatusLineProperty).toBool()) {
    return new StatusLineAccessible(static_cast<QLabel*>(object));
  } else if (className == QLatin1String("QProgressBar")) {
    if (auto* edit = qobject_cast<QLineEdit*>(object->property(kValueFromProperty).value<QObject*>()))
      return new FractionBarAccessible(static_cast<QProgressBar*>(object), edit);
  }
  return nullptr;
}

// Gives "name (shortcut)", with the key in the platform's native notation.
QString WithShortcut(const QString& name, QKeyCombination key) {
  return QStringLiteral("%1 (%2)").arg(name, QKeySequence(key).toString(QKeySequence::NativeText));
}

// Both overloads pass the values to FillInText in order, as the pattern's first and second
// placeholder.
QString Fill(const std::string& pattern, const QString& first) {
  return ToQString(FillInText(pattern, {first.toStdString()}));
}

QString Fill(const std::string& pattern, const QString& first, const QString& second) {
  return ToQString(FillInText(pattern, {first.toStdString(), second.toStdString()}));
}

}  // namespace

void InstallAccessibleFactory() {
  // The static local runs the installation only on the first call; later calls do nothing.
  static const bool installed = [] {
    QAccessible::installFactory(&MakeAccessible);
    return true;
  }();
  (void)installed;
}

void MarkStatusLine(QLabel* label) { label->setProperty(kStatusLineProperty, true); }

// Every text change that parses as a number announces the new value. Non-numeric text announces
// nothing.
void ReadValueFrom(QProgressBar* bar, QLineEdit* edit) {
  bar->setProperty(kValueFromProperty, QVariant::fromValue<QObject*>(edit));
  QObject::connect(edit, &QLineEdit::textChanged, bar, [bar, edit] {
    bool ok = false;
    const double value = edit->text().toDouble(&ok);
    if (!ok) return;
    QAccessibleValueChangeEvent event(bar, value);
    QAccessible::updateAccessibility(&event);
  });
}

// Strips trailing ASCII and full-width colons, then the spaces before them: disk "Disk 1" and
// field " Mode : " give "Disk 1 Mode".
QString FieldName(const QString& disk, const QString& field) {
  QString bare = field.trimmed();
  while (bare.endsWith(u':') || bare.endsWith(u'\uFF1A')) bare.chop(1);
  return disk + u' ' + bare.trimmed();
}

// Reads the disk names and captions from the labels, so it must run after those labels show their
// final texts.
void NameControls(const Texts& texts, Ui::MainWindow& u) {
  u.closeButton->setAccessibleName(ToQString(texts.szClose));
  u.minimiseButton->setAccessibleName(ToQString(texts.szMinimise));
  const QString configuration = ToQString(texts.szConfigurationView);
  const QString information = ToQString(texts.szInformationView);
  u.configurationViewButton->setAccessibleName(configuration);
  u.informationViewButton->setAccessibleName(information);
  u.configurationViewButton->setToolTip(WithShortcut(configuration, kConfigurationViewShortcut));
  u.informationViewButton->setToolTip(WithShortcut(information, kInformationViewShortcut));

  struct Disk {
    QLabel* name;
    QLabel* serialCaption;
    QLabel* modeCaption;
    QLabel* sizeCaption;
    QLineEdit* model;
    QLineEdit* serial;
    QLineEdit* mode;
    QLineEdit* size;
    QPushButton* deleteButton;
    QLineEdit* rebuildMode;
    QLabel* age;
    QWidget* capacityBar;
  };
  // One entry per disk, so both disks get the same naming, buddies and tab order.
  const Disk disks[] = {{u.disk1NameLabel, u.disk1SerialLabel, u.disk1ModeLabel, u.disk1SizeLabel, u.disk1ModelEdit,
                         u.disk1SerialEdit, u.disk1ModeEdit, u.disk1SizeEdit, u.disk1DeleteButton,
                         u.rebuildDisk1ModeEdit, u.disk1AgeLabel, u.disk1CapacityBar},
                        {u.disk2NameLabel, u.disk2SerialLabel, u.disk2ModeLabel, u.disk2SizeLabel, u.disk2ModelEdit,
                         u.disk2SerialEdit, u.disk2ModeEdit, u.disk2SizeEdit, u.disk2DeleteButton,
                         u.rebuildDisk2ModeEdit, u.disk2AgeLabel, u.disk2CapacityBar}};
  for (const Disk& d : disks) {
    const QString disk = d.name->text();
    d.model->setAccessibleName(FieldName(disk, ToQString(texts.szModel)));
    d.serial->setAccessibleName(FieldName(disk, d.serialCaption->text()));
    d.mode->setAccessibleName(FieldName(disk, d.modeCaption->text()));
    d.size->setAccessibleName(FieldName(disk, d.sizeCaption->text()));
    // The rebuild page's field shows beside the disk's own one.
    d.rebuildMode->setAccessibleName(
        QStringLiteral("%1: %2").arg(ToQString(texts.szRebuild), FieldName(disk, d.modeCaption->text())));
    d.capacityBar->setAccessibleName(FieldName(disk, ToQString(texts.szCapacity)));
    d.deleteButton->setAccessibleName(Fill(texts.szDeleteRaidOf, disk));
    // The captions say the field; the disk's name is in the field's own name.
    d.name->setBuddy(d.model);
    d.serialCaption->setBuddy(d.serial);
    d.modeCaption->setBuddy(d.mode);
    d.sizeCaption->setBuddy(d.size);
    // On screen the model comes first, then serial, mode and size, then the button.
    QWidget::setTabOrder(d.model, d.serial);
    QWidget::setTabOrder(d.serial, d.mode);
    QWidget::setTabOrder(d.mode, d.size);
    QWidget::setTabOrder(d.size, d.deleteButton);
  }
  u.rebuildDisk1Label->setBuddy(u.rebuildDisk1ModeEdit);
  u.rebuildDisk2Label->setBuddy(u.rebuildDisk2ModeEdit);
  u.deleteArrayButton->setAccessibleName(ToQString(texts.szDeleteRaid));
  const QString disk1 = u.disk1NameLabel->text();
  const QString disk2 = u.disk2NameLabel->text();
  // The 1-to-2 button fills the pattern with disk 1 then disk 2, the 2-to-1 button the reverse.
  u.rebuild1To2Button->setAccessibleName(Fill(texts.szRebuildFrom, disk1, disk2));
  u.rebuild2To1Button->setAccessibleName(Fill(texts.szRebuildFrom, disk2, disk1));
  // The indicators reuse the buttons' names, so they must be named after those buttons.
  u.rebuilding1To2Indicator->setAccessibleName(
      QStringLiteral("%1: %2").arg(ToQString(texts.szRebuilding), u.rebuild1To2Button->accessibleName()));
  u.rebuilding2To1Indicator->setAccessibleName(
      QStringLiteral("%1: %2").arg(ToQString(texts.szRebuilding), u.rebuild2To1Button->accessibleName()));

  u.raidStatusArea->setAccessibleName(ToQString(texts.szRAIDStatus));
  u.deviceList->setAccessibleName(ToQString(texts.szDevice));
  u.progressBar->setAccessibleName(ToQString(texts.szRebuilding));
  u.progressLabel->setBuddy(u.progressEdit);
  // The edit takes the label's caption as its name, whatever that caption currently says.
  u.progressEdit->setAccessibleName(u.progressLabel->text());
  u.percentLabel->setBuddy(u.percentEdit);
  u.currentLbaEditLabel->setBuddy(u.currentLbaEdit);
  u.maxLbaEditLabel->setBuddy(u.maxLbaEdit);

  // The mode comes before the size option and the buttons, as on screen.
  QWidget::setTabOrder(u.deviceList, u.refreshButton);
  QWidget::setTabOrder(u.jbodChoice, u.over2TBCheck);
  QWidget::setTabOrder(u.over2TBCheck, u.applyButton);
}

// A visible, enabled focus widget other than the working area is left alone. Otherwise, including
// when nothing has focus, focus goes to the device list if it can take it, else to the refresh
// button if it is visible.
void KeepFocus(Ui::MainWindow& u) {
  const QWidget* at = u.workingArea->window()->focusWidget();
  if (at != nullptr && at != u.workingArea && at->isVisible() && at->isEnabled()) return;
  if (u.deviceList->isVisible() && u.deviceList->isEnabled()) {
    u.deviceList->setFocus();
  } else if (u.refreshButton->isVisible()) {
    u.refreshButton->setFocus();
  }
}

}  // namespace duomark::app
