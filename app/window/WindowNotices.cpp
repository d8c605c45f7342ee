#include "app/window/WindowNotices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "app/texts/TextTable.h"
#include "app/window/Prompter.h"
#include "session/Session.h"

namespace duomark::app {

WindowNotices::WindowNotices(QWidget* window, Prompter& prompter, const Texts& texts, Dispatch dispatch)
    : QObject(window), window_(window), prompter_(prompter), texts_(texts), dispatch_(std::move(dispatch)) {}

void WindowNotices::tell(const std::string& text) {
  hold(text);
  tellHeld();
}

void WindowNotices::tellHeld() {
  if (awaitingScreen_ || held_.empty()) return;
  // The box comes over the view it is about, drawn whole: controls just shown ask to
  // be drawn through posted events, which go first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
  window_->repaint();
  while (!held_.empty()) {
    const std::string text = held_.front();
    held_.erase(held_.begin());
    prompter_.Tell(window_, ToQString(texts_.WarningMsg), ToQString(text));
  }
}

bool WindowNotices::tellOutcome(const Outcome& outcome) {
  switch (outcome.kind) {
    case OutcomeKind::WriteFailed:
    case OutcomeKind::WarmBootFailed:
    case OutcomeKind::NotOffered:
    case OutcomeKind::LockUnusable:
      prompter_.Tell(window_, outcome.uncaptioned ? QString() : ToQString(texts_.WarningMsg),
                     ToQString(outcome.message));
      return false;
    case OutcomeKind::Busy:
    case OutcomeKind::ReadFailed:
      // Another program holds the enclosure, or changed it since it was shown, or a disk
      // could not be read before writing: nothing was written.
      tell(outcome.message);
      return true;
    case OutcomeKind::Done:
    case OutcomeKind::Declined:
    case OutcomeKind::NoEnclosure:
      break;
  }
  return false;
}

void WindowNotices::awaitScreen() {
  if (QWindow* handle = window_->windowHandle(); handle != nullptr && !handle->isExposed()) {
    awaitingScreen_ = true;
    handle->installEventFilter(this);
  }
}

bool WindowNotices::eventFilter(QObject* watched, QEvent* event) {
  QWindow* handle = window_->windowHandle();
  if (awaitingScreen_ && watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
    awaitingScreen_ = false;
    watched->removeEventFilter(this);
    // Once this exposure has drawn the window.
    QTimer::singleShot(0, this, [this] { dispatch_([this] { tellHeld(); }); });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace duomark::app
