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

// The rounded rectangle of a window region: corners are quarters of an ellipse of the
// given size.
QRegion RoundedRegion(QSize size, int ellipse);

}  // namespace duomark::app
