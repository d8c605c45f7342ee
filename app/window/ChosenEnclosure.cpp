#include "app/window/ChosenEnclosure.h"

namespace duomark::app {

ChosenEnclosure::ChosenEnclosure() {
  restartTimer_.setSingleShot(true);
  restartTimer_.setInterval(kRestartLimitMs);
  connect(&restartTimer_, &QTimer::timeout, this, &ChosenEnclosure::restartOverdue);
}

void ChosenEnclosure::choose(const Enclosure& enclosure) {
  chosen_ = enclosure;
  state_ = State::Chosen;
  restartTimer_.stop();
}

void ChosenEnclosure::restart() {
  if (state_ == State::First || chosen_.key.empty()) return;
  state_ = State::Restarting;
  restartTimer_.start();
}

void ChosenEnclosure::giveUp() {
  restartTimer_.stop();
  if (state_ == State::Restarting) state_ = State::Lost;
}

int ChosenEnclosure::place(const std::vector<Enclosure>& enclosures, bool discovered) {
  if (state_ == State::First) {
    if (enclosures.empty()) return -1;
    choose(enclosures.front());
    return 0;
  }
  for (std::size_t i = 0; i < enclosures.size(); ++i) {
    if (enclosures[i].key != chosen_.key) continue;
    // Listed by the discovery before the restart, it may not have left yet.
    if (state_ == State::Restarting && !discovered) return static_cast<int>(i);
    choose(enclosures[i]);
    return static_cast<int>(i);
  }
  if (state_ == State::Restarting) return static_cast<int>(enclosures.size());
  // Gone by itself: unplugged, or restarted by another program. It is shown again if it
  // comes back; meanwhile nothing is.
  state_ = State::Lost;
  return -1;
}

}  // namespace duomark::app
