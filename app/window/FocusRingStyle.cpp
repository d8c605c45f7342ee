#include "app/window/FocusRingStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>
#include <QStyleFactory>

#include "app/window/WindowSkin.h"

namespace duomark::app {

namespace {

// As the style does: a ring once the keyboard has moved the focus, none for a click.
// The tab bar does not pass that on: its window says it.
bool ByKeyboard(const QStyleOption* option, const QWidget* widget) {
  return (option->state & QStyle::State_KeyboardFocusChange) ||
         (widget != nullptr && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange));
}

void DrawRing(QPainter* painter, const QRect& rect) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(FocusRingColour(), 1, Qt::SolidLine));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

}  // namespace

FocusRingStyle::FocusRingStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (element != PE_FrameFocusRect) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  if (ByKeyboard(option, widget)) DrawRing(painter, option->rect);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  // The style draws no focus on a tab: the current tab of a focused bar gets the ring.
  constexpr int kInset = 3;
  if (element == CE_TabBarTabLabel && (option->state & State_HasFocus) && (option->state & State_Selected) &&
      ByKeyboard(option, widget))
    DrawRing(painter, option->rect.adjusted(kInset, kInset, -kInset, -kInset));
}

}  // namespace duomark::app
