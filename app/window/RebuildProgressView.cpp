/*
 * Drives the rebuild page's progress controls for the window. The constructor styles the two
 * indicators over the direction buttons and turns each tick of the view's own poll timer into the
 * pollDue signal. startPolling shows the indicator for the source disk, disables both direction
 * buttons and refills the shared fields from an enclosure's last figures. After that, showPoll
 * shows each poll's result and returns a PollStep that leaves the next move to the window.
 * endPolling and closePollingView stop the timer and hide the progress widgets, and every number
 * goes through locale_ as setLanguage sets it.
 */
#include "app/window/RebuildProgressView.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

#include "app/texts/TextTable.h"
#include "app/window/WindowSkin.h"

namespace duomark::app {

namespace {

constexpr const char* kStartPollingCaption = "Start Polling";
constexpr const char* kStopPollingCaption = "Stop Polling";
constexpr const char* kErrorText = "Error";
// Shown through fractionText like any other step, so the end reads "100.0" in the window's
// language.
constexpr float kFinishedFraction = 100.0f;

}  // namespace

RebuildProgressView::RebuildProgressView(Controls controls, QObject* parent)
    : QObject(parent), c_(std::move(controls)) {
  // The first interval; a poll's nextIntervalMs replaces it in showPoll.
  rebuildPollTimer_.setInterval(kPollIntervalStartMs);
  for (std::size_t i = 0; i < 2; ++i) {
    // Dark red on yellow, readable at 4.5:1.
    QLabel* indicator = c_.rebuildingIndicators[i];
    // Each indicator gets the rebuilding background and text colour once here; later calls only
    // show or hide it.
    SetBackground(indicator, RebuildingBackground());
    QPalette palette = indicator->palette();
    palette.setColor(QPalette::WindowText, RebuildingTextColour());
    indicator->setPalette(palette);
    // Each covers its button exactly.
    const QPushButton* button = c_.rebuildButtons[i];
    // Takes the button's position and width but keeps the indicator's own height.
    indicator->setGeometry(button->x(), button->y(), button->width(), indicator->height());
  }
  // The view never polls by itself; each timeout only asks the window to run a poll through the
  // session.
  connect(&rebuildPollTimer_, &QTimer::timeout, this, &RebuildProgressView::pollDue);
}

void RebuildProgressView::startPolling(int sourcePort, const std::optional<RebuildPollState>& last) {
  c_.pollButton->setText(QString::fromLatin1(kStopPollingCaption));
  rebuildPollTimer_.start();
  for (QLabel* indicator : c_.rebuildingIndicators) indicator->hide();
  // A source port of 0 shows the first indicator; any other value shows the second.
  c_.rebuildingIndicators[sourcePort == 0 ? 0 : 1]->show();
  // Both directions stay off while a rebuild is followed; endPolling sets them again from the
  // enclosure.
  for (QPushButton* button : c_.rebuildButtons) button->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(c_.progressBar), static_cast<QWidget*>(c_.progressEdit),
                     static_cast<QWidget*>(c_.progressLabel), static_cast<QWidget*>(c_.progressUnitLabel)}) {
    w->show();
  }
  // With no `last`, or with no ShownPercent in it, the percentage field is emptied and the bar
  // drops to 0.
  const std::optional<int> percent = last ? last->ShownPercent : std::nullopt;
  // A negative LastRebuildFraction means no fraction has been shown yet, so the field is left
  // empty.
  const bool fractionShown = last && last->LastRebuildFraction >= 0.0f;
  c_.percentEdit->setText(percent ? locale_.toString(*percent) : QString());
  c_.progressEdit->setText(fractionShown ? fractionText(last->LastRebuildFraction) : QString());
  c_.progressBar->setValue(percent.value_or(0));
}

void RebuildProgressView::closePollingView() {
  rebuildPollTimer_.stop();
  c_.pollButton->setText(QString::fromLatin1(kStartPollingCaption));
  for (QWidget* w : {static_cast<QWidget*>(c_.progressBar), static_cast<QWidget*>(c_.progressEdit),
                     static_cast<QWidget*>(c_.progressLabel), static_cast<QWidget*>(c_.progressUnitLabel)}) {
    w->hide();
  }
  // The direction buttons are not in this list; endPolling sets them before it closes the view.
  for (QWidget* w : c_.enabledOnClose) w->setEnabled(true);
  for (QLabel* indicator : c_.rebuildingIndicators) indicator->hide();
}

void RebuildProgressView::endPolling(RebuildButtons buttons) {
  setRebuildButtons(buttons);
  closePollingView();
}

// Index 0 is the disk 1 to disk 2 button and index 1 the way back, matching aToB and bToA.
void RebuildProgressView::setRebuildButtons(RebuildButtons buttons) {
  c_.rebuildButtons[0]->setEnabled(buttons.aToB);
  c_.rebuildButtons[1]->setEnabled(buttons.bToA);
}

void RebuildProgressView::showRebuilding(bool rebuilding) {
  c_.pollButton->setEnabled(rebuilding);
  // While a rebuild runs the last figures stay; only a finished or absent rebuild clears all four
  // fields.
  if (rebuilding) return;
  for (QLineEdit* edit : {c_.currentLbaEdit, c_.maxLbaEdit, c_.percentEdit, c_.progressEdit}) edit->clear();
}

void RebuildProgressView::showNoEnclosure() {
  for (QLineEdit* edit : {c_.percentEdit, c_.progressEdit}) edit->clear();
  c_.pollButton->setEnabled(false);
  // Both direction buttons take the values of a default-constructed RebuildButtons.
  setRebuildButtons({});
  closePollingView();
}

// The order of the checks matters: a removed member wins over a failure, and both return before
// any figure is written. In those two cases the timer keeps running here, and ending polling is
// left to the caller.
RebuildProgressView::PollStep RebuildProgressView::showPoll(const PollResult& poll) {
  if (poll.removedPort) return PollStep::MemberRemoved;
  if (poll.failed) {
    c_.percentEdit->setText(QString::fromLatin1(kErrorText));
    c_.progressEdit->setText(QString::fromLatin1(kErrorText));
    return PollStep::Failed;
  }
  c_.currentLbaEdit->setText(ToQString(poll.currentLbaText));
  c_.maxLbaEdit->setText(ToQString(poll.maxLbaText));
  // A finished poll stops the timer at once, so no further tick can overwrite the full bar. The
  // percentage field keeps its last value.
  if (poll.finished) {
    rebuildPollTimer_.stop();
    c_.progressEdit->setText(fractionText(kFinishedFraction));
    c_.progressBar->setValue(100);
    return PollStep::Finished;
  }
  if (poll.percent) {
    c_.percentEdit->setText(locale_.toString(*poll.percent));
    c_.progressBar->setValue(*poll.percent);
  }
  // The interval applies from the next timeout onward.
  if (poll.nextIntervalMs) rebuildPollTimer_.setInterval(*poll.nextIntervalMs);
  if (poll.fraction) c_.progressEdit->setText(fractionText(*poll.fraction));
  return PollStep::Continue;
}

void RebuildProgressView::setLanguage(const char* languageCode) {
  const QString code = QString::fromLatin1(languageCode);
  // Codes other than these five fall back to US English.
  if (code == QLatin1String("CHT")) {
    locale_ = QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
  } else if (code == QLatin1String("CHS")) {
    locale_ = QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
  } else if (code == QLatin1String("JPN")) {
    locale_ = QLocale(QLocale::Japanese, QLocale::Japan);
  } else if (code == QLatin1String("DEU")) {
    locale_ = QLocale(QLocale::German, QLocale::Germany);
  } else if (code == QLatin1String("FRN")) {
    locale_ = QLocale(QLocale::French, QLocale::France);
  } else {
    locale_ = QLocale(QLocale::English, QLocale::UnitedStates);
  }
  // A whole percentage or LBA has no group separators.
  locale_.setNumberOptions(QLocale::OmitGroupSeparator);
}

// For example, 5.0 becomes " 5.0" because of the width of 4, 57.36 becomes "57.4" in English or
// "57,4" in German, and 100.0 keeps all five characters.
QString RebuildProgressView::fractionText(float fraction) const {
  // One decimal, in the window's language throughout, the end's 100 as every step before.
  return QStringLiteral("%1").arg(locale_.toString(static_cast<double>(fraction), 'f', 1), 4);
}

}  // namespace duomark::app
