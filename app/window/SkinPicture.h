// A picture control of the skinned window: draws its SVG artwork scaled to the
// control, so it stays sharp at any device pixel ratio, and reports presses.
#pragma once

#include <QString>
#include <QSvgRenderer>
#include <QWidget>

namespace duomark::app {

class SkinPicture : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString source READ source WRITE setSource)

 public:
  explicit SkinPicture(QWidget* parent = nullptr);

  QString source() const { return source_; }
  void setSource(const QString& resource);

 Q_SIGNALS:
  void pressed(Qt::MouseButton button);
  // A left press and release inside the picture.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString source_;
  QSvgRenderer renderer_;
  bool leftDown_ = false;
};

}  // namespace duomark::app
