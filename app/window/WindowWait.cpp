/*
 * Wait runs nested event loops until done() holds, and it counts depth so that nested waits share
 * one set-up. The outermost wait installs an application-wide filter and starts the line timer.
 * Its end removes both, hides the line and emits finished. The filter eats input aimed at the
 * given controls or anything inside them, and shortcuts of the window. The line appears once
 * kShowAfterMs has passed.
 */
#include "app/window/WindowWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <utility>

namespace duomark::app {

WindowWait::WindowWait(QWidget* window, std::vector<QWidget*> controls, QLabel* line,
                       std::function<QString()> activity)
    : QObject(window), window_(window), controls_(std::move(controls)), line_(line), activity_(std::move(activity)) {
  line_->hide();
  lineTimer_.setInterval(kUpdateEveryMs);
  connect(&lineTimer_, &QTimer::timeout, this, &WindowWait::showActivity);
}

WindowWait::~WindowWait() = default;

void WindowWait::Wait(const std::function<bool()>& done) {
  // The post-increment means only the outermost call sees 0.
  if (depth_++ == 0) {
    since_.start();
    lineTimer_.start();
    QCoreApplication::instance()->installEventFilter(this);
  }
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (--depth_ == 0) {
    QCoreApplication::instance()->removeEventFilter(this);
    lineTimer_.stop();
    line_->hide();
    Q_EMIT finished();
  }
}

void WindowWait::Wake() {
  // Any event ends the wait for more events; this one is posted from whichever thread.
  QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

void WindowWait::Pause(int ms) {
  QElapsedTimer paused;
  paused.start();
  // Without this timer the loop could sleep past `ms`. With Pause(300), the timer wakes the loop
  // at 300 ms, elapsed is then at least 300, and the wait ends.
  QTimer::singleShot(ms, this, [this] { Wake(); });
  Wait([&] { return paused.elapsed() >= ms; });
}

void WindowWait::showActivity() {
  if (since_.elapsed() < kShowAfterMs) return;
  showLineNow();
}

void WindowWait::showLineNow() {
  // When called outside a wait, this shows nothing.
  if (!waiting()) return;
  // An empty activity (a question waits for the user) leaves the line away.
  const QString text = activity_();
  line_->setText(text);
  line_->setVisible(!text.isEmpty());
}

bool WindowWait::heldOff(QObject* target) const {
  // Walking up the parents means that a press on a child of a held control is held off too.
  for (QObject* o = target; o != nullptr; o = o->parent()) {
    for (const QWidget* control : controls_)
      if (o == control) return true;
  }
  return false;
}

bool WindowWait::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
      // A true return drops the event.
      return heldOff(watched);
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
      // The window's own shortcuts too; those of a question's box go on.
      for (QObject* o = watched; o != nullptr; o = o->parent()) {
        // The nearest widget decides whether the event is dropped: it is dropped when that widget
        // is in the main window, and passed on when it is in another top-level window.
        if (o->isWidgetType()) return static_cast<QWidget*>(o)->window() == window_;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace duomark::app
