/*
 * An event filter on the window and its backgrounds turns a press on bare surface into a window
 * move. eventFilter picks out the press, and start tries the platform's move. When there is none,
 * start records the pressed widget and the mouse's offset, and follow then moves the window with
 * each mouse move until the button is released. dragSource_ is the state they share: null means no
 * manual move is under way.
 */
#include "app/window/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace duomark::app {

WindowDrag::WindowDrag(QWidget* window, std::vector<QWidget*> backgrounds)
    : QObject(window), window_(window), backgrounds_(std::move(backgrounds)) {
  window_->installEventFilter(this);
  for (QWidget* background : backgrounds_) background->installEventFilter(this);
}

void WindowDrag::start(QObject* source, QMouseEvent* event) {
  dragSource_ = nullptr;
  // Clearing first ends any earlier manual move. When the platform takes the move, dragSource_
  // stays null, so follow lets every later event pass.
  if (QWindow* handle = window_->windowHandle(); handle != nullptr && handle->startSystemMove()) return;
  dragSource_ = source;
  // With the mouse at (500,300) and the window at (400,250), the offset is (100,50), so a move to
  // (520,310) puts the window at (420,260).
  dragOffset_ = event->globalPosition().toPoint() - window_->pos();
}

bool WindowDrag::follow(QObject* source, QEvent* event) {
  // Only the widget that took the press drives the move.
  if (dragSource_ == nullptr || dragSource_ != source) return false;
  if (event->type() == QEvent::MouseMove) {
    window_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
    return true;
  }
  // The release ends the move, but the false return lets the release still reach the widget.
  if (event->type() == QEvent::MouseButtonRelease) dragSource_ = nullptr;
  return false;
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == window_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
    // The window has no other use for a press (a double click's second one included),
    // and one passed up from a control is not a press on the surface.
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (window_->childAt(mouse->position().toPoint()) == nullptr && mouse->button() == Qt::LeftButton)
      start(window_, mouse);
    return true;
  }
  if (type == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const auto background = std::find(backgrounds_.begin(), backgrounds_.end(), watched);
    if (background != backgrounds_.end() && (*background)->childAt(mouse->position().toPoint()) == nullptr)
      start(watched, mouse);
    // The press is not eaten, so the background still gets it.
    return false;
  }
  return follow(watched, event);
}

}  // namespace duomark::app
