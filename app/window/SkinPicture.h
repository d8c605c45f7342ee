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

  // A picture the user presses: it takes focus by Tab, shows it, and Space or Return
  // presses it as a left click does. Assistive technology sees a button.
  void makeButton();
  bool isButton() const { return button_; }
  // A left press and release, as from the keyboard or assistive technology.
  void press();

 Q_SIGNALS:
  void pressed(Qt::MouseButton button);
  // A left press and release inside the picture.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString source_;
  const BakedPicture* baked_ = nullptr;
  QPicture picture_;
  bool leftDown_ = false;
  bool button_ = false;
};

}  // namespace duomark::app
