// How the main window waits while the session's worker talks to the bridge: its
// events go on, so it keeps drawing and stays movable; what the user could change or
// start meanwhile is held off; and once the wait has lasted a moment, a line tells
// what the worker is doing.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "session/Worker.h"

class QLabel;
class QWidget;

namespace duomark::app {

class WindowWait : public QObject, public WaitHost {
  Q_OBJECT

 public:
  // A wait shorter than this shows nothing: a hot-swap check must not flicker.
  static constexpr int kShowAfterMs = 200;
  static constexpr int kUpdateEveryMs = 100;

  // `controls`: the widgets whose input is held off while waiting, and `window` the one
  // whose shortcuts are; `activity`: what the line shows, asked again while it lasts.
  WindowWait(QWidget* window, std::vector<QWidget*> controls, QLabel* line, std::function<QString()> activity);
  ~WindowWait() override;

  void Wait(const std::function<bool()>& done) override;
  void Wake() override;

  // Lets `ms` pass as a wait does: the window draws, and its controls are held off.
  void Pause(int ms);

  bool waiting() const { return depth_ > 0; }
  // Shows the line now, however short the wait so far, when it has something to tell.
  void showLineNow();

 Q_SIGNALS:
  // The outermost wait is over.
  void finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showActivity();
  bool heldOff(QObject* target) const;

  QWidget* window_;
  std::vector<QWidget*> controls_;
  QLabel* line_;
  std::function<QString()> activity_;
  QTimer lineTimer_;
  QElapsedTimer since_;
  int depth_ = 0;
};

}  // namespace duomark::app
