// A picture control of the skinned window: plays its artwork, baked at build time from
// an SVG (see BakedArt.h), scaled to the control, so it stays sharp at any device pixel
// ratio; and reports presses.
#pragma once

#include <QPicture>
#include <QString>
#include <QWidget>

namespace duomark::app {

struct BakedPicture;

class SkinPicture : public QWidget {
  Q_OBJECT
  // The SVG the artwork was baked from, as ":/art/NAME.svg".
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
  const BakedPicture* baked_ = nullptr;
  QPicture picture_;
  bool leftDown_ = false;
};

}  // namespace duomark::app
