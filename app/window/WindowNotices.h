// The window's notices (OK only). A notice raised while a status update builds the view
// waits for the update's end, so that its box comes over the view it is about, drawn
// whole; and none comes before the window is first on screen, as the first discovery
// runs while the window is being shown.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace duomark {
struct Outcome;
struct Texts;
}

namespace duomark::app {

class Prompter;

class WindowNotices : public QObject {
  Q_OBJECT

 public:
  using Dispatch = std::function<void(const std::function<void()>&)>;

  // The boxes belong to `window`, under the caption of `texts`. Notices held for the
  // window's first exposure are told through `dispatch`, as any handler runs.
  WindowNotices(QWidget* window, Prompter& prompter, const Texts& texts, Dispatch dispatch);

  // Keeps a notice for the next tellHeld.
  void hold(const std::string& text) { held_.push_back(text); }
  // Tells a notice, after those held.
  void tell(const std::string& text);
  void tellHeld();
  // Tells what an operation's outcome asks the user to know. True when the operation
  // found the enclosure other than shown, so that the view is stale.
  bool tellOutcome(const Outcome& outcome);
  // The window is being shown: when it is not on screen yet, notices wait for its first
  // exposure.
  void awaitScreen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  Prompter& prompter_;
  const Texts& texts_;
  Dispatch dispatch_;
  std::vector<std::string> held_;
  bool awaitingScreen_ = false;
};

}  // namespace duomark::app
