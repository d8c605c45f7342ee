// The session's questions as message boxes of the window. A handler can ask for a
// display step to run once the user has agreed: the hot-swap watch stops and the
// button goes grey only then, not when the question was declined. The questions of an
// operation name under their text the enclosure, the change and whose data is lost, as
// the session announced it, and those that lose data have No as their default.
#pragma once

#include <functional>
#include <optional>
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

  bool Ask(const std::string& text) override;
  void Announce(const PlannedChange& change) override { change_ = change; }
  void OnFirstYes(std::function<void()> action) { onFirstYes_ = std::move(action); }
  // A question's box is open: the user, not the bridge, is awaited.
  bool asking() const { return asking_; }
  // The operation is over: later questions are about nothing it announced.
  void EndOperation() {
    onFirstYes_ = nullptr;
    change_.reset();
  }

 private:
  QWidget* owner_;
  Prompter& prompter_;
  const Texts& texts_;
  std::function<void()> onFirstYes_;
  std::optional<PlannedChange> change_;
  bool asking_ = false;
};

// The line under an operation's question: "Enclosure SN TST0001: RAID 0 -> RAID 1. The
// data on Disk1, Disk2 will be lost." in the language of `texts`, with the window's disk names.
QString ChangeLine(const PlannedChange& change, const Texts& texts);

}  // namespace duomark::app
