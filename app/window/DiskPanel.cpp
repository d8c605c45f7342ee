#include "app/window/DiskPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/texts/TextTable.h"
#include "app/window/FieldText.h"
#include "app/window/WindowSkin.h"

namespace duomark::app {

namespace {

// A hot-swapped disk's label is red until the next discovery.
void SetLabelColour(QLabel* label, bool red) {
  SetBackground(label, red ? QColor(Qt::red) : label->palette().color(QPalette::Button));
}

}  // namespace

DiskPanel::DiskPanel(const Controls& controls) : c_(controls) {
  SetBackground(c_.ageLabel, Qt::yellow);
  // The form's placeholder is no age a reader should find.
  c_.ageLabel->clear();
}

void DiskPanel::show(const DiskStatus& disk) {
  ShowFieldText(c_.modelEdit, disk.model);
  ShowFieldText(c_.serialEdit, disk.serial);
  c_.modeEdit->setText(ToQString(disk.modeText));
  c_.sizeEdit->setText(ToQString(disk.sizeText));
  c_.rebuildModeEdit->setText(ToQString(disk.sectorModeName));
  c_.ageLabel->setVisible(disk.ageText.has_value());
  // Hidden, it keeps no text a reader could still find.
  c_.ageLabel->setText(disk.ageText ? ToQString(*disk.ageText) : QString());
  SetLabelColour(c_.rebuildLabel, disk.inserted);

  c_.deleteButton->setEnabled(disk.deleteAllowed);
  c_.deleteButton->setVisible(disk.deleteAllowed);
  // With its delete button shown, the size field leaves room for it; the mode field
  // above keeps the whole width for the longest annotated mode.
  const int width =
      c_.modelEdit->width() - (disk.deleteAllowed ? c_.deleteButton->width() + kDeleteButtonGap : 0);
  c_.sizeEdit->resize(width, c_.sizeEdit->height());
}

void DiskPanel::showNoDisk() {
  for (QLineEdit* edit : {c_.modelEdit, c_.serialEdit, c_.modeEdit, c_.sizeEdit}) edit->clear();
  ShowFieldText(c_.modelEdit, {});
  ShowFieldText(c_.serialEdit, {});
  c_.deleteButton->setEnabled(false);
  c_.deleteButton->hide();
  c_.ageLabel->hide();
  c_.ageLabel->clear();
  for (QLineEdit* edit : {c_.modeEdit, c_.sizeEdit}) edit->resize(c_.modelEdit->width(), edit->height());
  SetLabelColour(c_.rebuildLabel, false);
}

void DiskPanel::showModeText(const QString& text) {
  c_.modeEdit->setText(text);
  c_.rebuildModeEdit->setText(text);
}

}  // namespace duomark::app
