// The group boxes' frame as the Fusion style draws it, from pixels baked at build time:
// the style would read its frame from a PNG resource, and the image reader loads every
// image-format plugin (and their libraries) before it reads a PNG. The rest of the
// drawing is the base style's own.
#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace duomark::app {

class GroupFrameStyle : public QProxyStyle {
 public:
  // Takes over `base`.
  GroupFrameStyle(QStyle* base, QPixmap frame);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  // The style for the window's group boxes: the application's style with the baked frame
  // where that style is Fusion and the frame was baked; null otherwise (the application's
  // own style then draws them).
  static GroupFrameStyle* ForApplication();

 private:
  QPixmap frame_;
};

}  // namespace duomark::app
