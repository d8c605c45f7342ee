// The application's style, with a focus ring that can be seen: a solid line in the
// window's focus colour instead of the style's faint one, on the tabs, the radio
// buttons and the check boxes.
#pragma once

#include <QProxyStyle>

namespace duomark::app {

class FocusRingStyle : public QProxyStyle {
 public:
  // Over a new instance of the application's style.
  FocusRingStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

}  // namespace duomark::app
