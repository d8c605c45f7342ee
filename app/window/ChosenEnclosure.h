// The enclosure the window works on, across discoveries. It is the one the user picked
// (the first one listed until then) and stays so while it is attached: enclosures that
// come and go around it never move the choice. While it restarts after an operation it
// stays chosen and is shown as restarting, away from the list or not; nothing may be done
// to it until a discovery finds it back. One that leaves by itself, or does not come back
// in time, leaves nothing chosen: the window never picks another enclosure for the user,
// whose next click would act on an enclosure they did not choose.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "session/Session.h"

namespace duomark::app {

class ChosenEnclosure : public QObject {
  Q_OBJECT

 public:
  // How long a restart may take before the window says so and lets the choice go.
  static constexpr int kRestartLimitMs = 60'000;

  ChosenEnclosure();

  // The user picked it.
  void choose(const Enclosure& enclosure);
  // An operation made it restart: it is away until a discovery after this one finds it.
  void restart();
  // It did not come back in time: nothing is chosen.
  void giveUp();

  // Where the choice stands in `enclosures`: its index, `enclosures.size()` for a
  // restarting one the list no longer holds (the window lists it after the others), or
  // -1 for none. `discovered`: the list is a discovery's that ran since the last call,
  // which finds a restarting enclosure back.
  int place(const std::vector<Enclosure>& enclosures, bool discovered);

  bool restarting() const { return state_ == State::Restarting; }
  // Chosen, attached and not restarting.
  bool operable() const { return state_ == State::Chosen; }
  const std::string& key() const { return chosen_.key; }
  const Enclosure& enclosure() const { return chosen_; }
  QTimer& restartTimer() { return restartTimer_; }

 Q_SIGNALS:
  // The restart took longer than kRestartLimitMs.
  void restartOverdue();

 private:
  enum class State { First, Chosen, Restarting, Lost };
  State state_ = State::First;
  Enclosure chosen_;
  QTimer restartTimer_;
};

}  // namespace duomark::app
