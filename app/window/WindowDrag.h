// Moving a frameless window: a left press on its bare surface, or a press of any button
// on one of its backgrounds, moves it. The platform's own move is used where it has one;
// elsewhere the window follows the mouse by hand while the button stays down.
#pragma once

#include <QObject>
#include <QPoint>
#include <vector>

class QMouseEvent;
class QWidget;

namespace duomark::app {

class WindowDrag : public QObject {
  Q_OBJECT

 public:
  // Watches `window` and `backgrounds` (widgets on it) from now on. A press on a control
  // that lies on a background is the control's, even when the control passes it up.
  WindowDrag(QWidget* window, std::vector<QWidget*> backgrounds);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start(QObject* source, QMouseEvent* event);
  bool follow(QObject* source, QEvent* event);

  QWidget* window_;
  std::vector<QWidget*> backgrounds_;
  // The manual move: the pressed widget, and where the window lies from the mouse.
  QObject* dragSource_ = nullptr;
  QPoint dragOffset_;
};

}  // namespace duomark::app
