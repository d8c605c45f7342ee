/*
 * Paints a piece of baked vector artwork scaled to the widget and reports mouse and keyboard
 * presses. setSource looks up the baked data once per new resource, and paintEvent replays it.
 * makeButton switches on the keyboard path, where Space or Return goes through press() just as a
 * left click would.
 */
#include "app/window/SkinPicture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/window/BakedArt.h"
#include "app/window/WindowSkin.h"

namespace duomark::app {

SkinPicture::SkinPicture(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void SkinPicture::setSource(const QString& resource) {
  // The same resource again keeps the current picture and skips a repaint.
  if (resource == source_) return;
  source_ = resource;
  baked_ = FindBakedPicture(resource);
  // The picture is reset first, so a resource with no baked data leaves nothing to paint.
  picture_ = QPicture();
  if (baked_ != nullptr) picture_.setData(reinterpret_cast<const char*>(baked_->data), static_cast<uint>(baked_->size));
  update();
}

void SkinPicture::paintEvent(QPaintEvent*) {
  if (baked_ == nullptr) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The commands fill the SVG's view box; the control may be of another size.
  painter.scale(width() / baked_->width, height() / baked_->height);
  painter.drawPicture(0, 0, picture_);
  if (hasFocus()) {
    // The ring is drawn in widget pixels, unscaled. Its 2-pixel pen on a rectangle inset by 1
    // keeps it inside the widget.
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FocusRingColour(), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
}

void SkinPicture::makeButton() {
  button_ = true;
  // By Tab only: a click presses it without leaving a ring behind.
  setFocusPolicy(Qt::TabFocus);
}

void SkinPicture::press() {
  // pressed comes before clicked, the same order as a mouse press followed by its release.
  Q_EMIT pressed(Qt::LeftButton);
  Q_EMIT clicked();
}

void SkinPicture::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Auto-repeat is ignored, so holding a key down presses the picture only once.
  if (button_ && !event->isAutoRepeat() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    press();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SkinPicture::mousePressEvent(QMouseEvent* event) {
  // Every button emits pressed, but only a left press can lead to clicked.
  leftDown_ = event->button() == Qt::LeftButton;
  Q_EMIT pressed(event->button());
  event->accept();
}

void SkinPicture::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasDown = leftDown_;
  leftDown_ = false;
  // A left press released outside the widget gives no click, so dragging off cancels it.
  if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
  event->accept();
}

}  // namespace duomark::app
