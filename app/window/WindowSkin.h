// The main window's look beyond what its form says: the panels' colour, the group
// boxes' frames, the activity line light on the dark frame, and the rounded outline.
#pragma once

#include <QColor>
#include <QRegion>
#include <QSize>

class QWidget;

namespace Ui {
class MainWindow;
}

namespace duomark::app {

// Dresses `window`, whose form `u` is set up.
void DressMainWindow(QWidget& window, Ui::MainWindow& u);

// Fills the widget's background with `color`. A palette, not a style sheet: that would
// give the widget another font than the window's.
void SetBackground(QWidget* widget, const QColor& color);

// The focus ring the window's own controls draw (the picture buttons), and the one the
// style draws on tabs, radio buttons and check boxes: dark on the light panels.
QColor FocusRingColour();
// The "rebuilding" indicators' text, on their yellow.
QColor RebuildingTextColour();
QColor RebuildingBackground();

// The light panels the working area's controls sit on.
QColor PanelColour();

// The rounded rectangle of a window region: corners are quarters of an ellipse of the
// given size.
QRegion RoundedRegion(QSize size, int ellipse);

}  // namespace duomark::app
