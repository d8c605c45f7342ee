// The session's questions as message boxes of the window. A handler can ask for a
// display step to run once the user has agreed: the hot-swap watch stops and the
// button goes grey only then, not when the question was declined.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/texts/TextTable.h"
#include "app/window/Prompter.h"
#include "session/Session.h"

namespace duomark::app {

class WindowQuestions : public Questions {
 public:
  // The boxes belong to `owner`, under the caption of `texts`.
  WindowQuestions(QWidget* owner, Prompter& prompter, const Texts& texts)
      : owner_(owner), prompter_(prompter), texts_(texts) {}

  bool Ask(const std::string& text) override {
    const bool yes = prompter_.Ask(owner_, ToQString(texts_.WarningMsg), ToQString(text));
    if (yes && onFirstYes_) std::exchange(onFirstYes_, nullptr)();
    return yes;
  }
  void OnFirstYes(std::function<void()> action) { onFirstYes_ = std::move(action); }

 private:
  QWidget* owner_;
  Prompter& prompter_;
  const Texts& texts_;
  std::function<void()> onFirstYes_;
};

}  // namespace duomark::app
