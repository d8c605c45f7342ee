/*
 * Applies the colours, styles and shape that the form does not set. DressMainWindow fills the
 * named panels through SetBackground and gives the group boxes the GroupFrameStyle when there is
 * one. It also gives tabs, radio buttons and check boxes a FocusRingStyle, and recolours the
 * activity label's text. RoundedRegion builds the outline as a region.
 */
#include "app/window/WindowSkin.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabBar>
#include <QPainterPath>

#include "app/window/FocusRingStyle.h"
#include "app/window/GroupFrameStyle.h"
#include "ui_MainWindow.h"

namespace duomark::app {

namespace {

// This has the same value as kActivityColour but is a separate constant, so changing one leaves
// the other.
const QColor kPanelColor(195, 215, 215);
// The line that tells what the window waits for, light on the dark frame.
const QColor kActivityColour(195, 215, 215);

}  // namespace

QColor FocusRingColour() { return QColor(0, 60, 150); }

QColor PanelColour() { return kPanelColor; }

QColor RebuildingTextColour() { return QColor(192, 0, 0); }

QColor RebuildingBackground() { return QColor(Qt::yellow); }

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  // Without auto-fill the palette's Window colour is not painted behind the widget.
  widget->setAutoFillBackground(true);
}

void DressMainWindow(QWidget& window, Ui::MainWindow& u) {
  for (QWidget* panel : {u.workingArea, u.disk1Panel, u.disk2Panel, u.rebuildDirectionArea, u.raidStatusArea}) {
    SetBackground(panel, kPanelColor);
  }
  // The group boxes' frames without the style's PNG, whose reading would load every
  // image plugin at start-up.
  if (GroupFrameStyle* style = GroupFrameStyle::ForApplication()) {
    // Each style is parented to the window so that it is destroyed with the window; setStyle does
    // not make a widget its owner.
    style->setParent(&window);
    for (QGroupBox* box : window.findChildren<QGroupBox*>()) box->setStyle(style);
  }
  auto* focusRing = new FocusRingStyle;
  focusRing->setParent(&window);
  // findChildren searches recursively, so controls inside nested panels get the ring too. Widgets
  // added after this call do not.
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (qobject_cast<QTabBar*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w))
      w->setStyle(focusRing);
  }
  QPalette palette = u.activityLabel->palette();
  palette.setColor(QPalette::WindowText, kActivityColour);
  u.activityLabel->setPalette(palette);
}

QRegion RoundedRegion(QSize size, int ellipse) {
  QPainterPath path;
  // addRoundedRect takes radii, hence half the ellipse size: an ellipse of 20 gives corners of
  // radius 10. The polygon's points are rounded to whole pixels.
  path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), ellipse / 2.0, ellipse / 2.0);
  return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace duomark::app
