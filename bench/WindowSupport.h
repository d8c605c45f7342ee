// The main window in the bench's own process: offscreen, over the bound stand-in
// library (with the counting shim), its questions answered by the bench.
#pragma once

#include <QString>
#include <memory>

#include "app/window/MainWindow.h"
#include "app/window/Prompter.h"
#include "bench/BenchSupport.h"

class QApplication;

namespace duomark::bench {

QApplication& Application();

// Answers every question alike and shows nothing.
class AnsweringPrompter : public app::Prompter {
 public:
  explicit AnsweringPrompter(bool yes) : yes_(yes) {}
  bool Ask(QWidget*, const QString&, const QString&, const app::QuestionDetails&) override { return yes_; }
  void Tell(QWidget*, const QString&, const QString&) override {}

 private:
  bool yes_;
};

// The window as the program builds it, once its first discovery has been shown; null
// when that did not happen within a few seconds. The library must be bound already.
// Its enclosure locks go to a runtime folder of its own (see PrivateRuntime), apart
// from those of anything else running on the machine.
std::unique_ptr<app::MainWindow> StartWindow(app::Prompter& prompter);

// Points XDG_RUNTIME_DIR at a new private folder for one scope.
class PrivateRuntime {
 public:
  PrivateRuntime();
  ~PrivateRuntime();
  PrivateRuntime(const PrivateRuntime&) = delete;
  PrivateRuntime& operator=(const PrivateRuntime&) = delete;

 private:
  TempFolder folder_;
  QByteArray saved_;
  bool wasSet_ = false;
};

}  // namespace duomark::bench
