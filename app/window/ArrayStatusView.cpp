/*
 * Drives the labels and bars of the status box. Each control follows the shown flag of its part of
 * an ArrayStatus, and the two other calls hide the whole box or bring back only the mode.
 */
#include "app/window/ArrayStatusView.h"

#include <QFrame>
#include <QLabel>

#include "app/texts/TextTable.h"

namespace duomark::app {

namespace {

// The text is set only when the label is shown, so a hidden label keeps its earlier text.
void ShowOrHide(QLabel* label, const Shown& shown) {
  label->setVisible(shown.shown);
  if (shown.shown) label->setText(ToQString(shown.text));
}

}  // namespace

void ArrayStatusView::show(const ArrayStatus& array) {
  ShowOrHide(c_.modeLabel, array.mode);
  for (std::size_t p = 0; p < 2; ++p) {
    ShowOrHide(c_.diskModeLabels[p], array.diskModes[p]);
    // A disk's bar and its capacity label follow the same flag, so they appear and disappear
    // together.
    c_.capacityBars[p]->setVisible(array.capacity[p].shown);
    ShowOrHide(c_.capacityLabels[p], array.capacity[p]);
  }
}

void ArrayStatusView::showNoEnclosure() {
  c_.modeLabel->hide();
  for (std::size_t p = 0; p < 2; ++p) {
    c_.diskModeLabels[p]->hide();
    c_.capacityLabels[p]->hide();
    c_.capacityBars[p]->hide();
  }
}

// Only the mode label is shown; the disk labels and bars stay as they were until show is called.
void ArrayStatusView::showMode() { c_.modeLabel->show(); }

}  // namespace duomark::app
