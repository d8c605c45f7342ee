#include "app/window/SkinPicture.h"

#include <QMouseEvent>
#include <QPainter>

namespace duomark::app {

SkinPicture::SkinPicture(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void SkinPicture::setSource(const QString& resource) {
  if (resource == source_) return;
  source_ = resource;
  renderer_.load(resource);
  update();
}

void SkinPicture::paintEvent(QPaintEvent*) {
  if (!renderer_.isValid()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer_.render(&painter, QRectF(rect()));
}

void SkinPicture::mousePressEvent(QMouseEvent* event) {
  leftDown_ = event->button() == Qt::LeftButton;
  Q_EMIT pressed(event->button());
  event->accept();
}

void SkinPicture::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasDown = leftDown_;
  leftDown_ = false;
  if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT clicked();
  event->accept();
}

}  // namespace duomark::app
