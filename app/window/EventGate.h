// The gate the window's events pass through to reach its handlers. A handler can take
// a while: a modal box of it is open, or it waits for the session's worker, and the
// event loop runs meanwhile. A timer tick or a deferred discovery that falls due then
// is held back and run once the handler is done, so that neither can change what the
// handler is still showing; a discovery makes the ticks held with it needless, as its
// status update restarts both timers.
#pragma once

#include <functional>

namespace duomark::app {

class EventGate {
 public:
  // What a timer's tick runs, and whether the timer still runs: a tick held while the
  // handler stopped its timer has nothing left to do.
  struct Tick {
    std::function<void()> run;
    std::function<bool()> timerActive;
  };

  EventGate(std::function<void()> discovery, Tick poll, Tick hotSwapCheck);

  // Runs a handler for an event of the message loop, then what fell due meanwhile.
  void dispatch(const std::function<void()>& handler);
  bool inHandler() const { return depth_ > 0; }

  // The deferred discovery, the rebuild poll's and the hot-swap watch's timers.
  void discoveryDue();
  void pollDue();
  void hotSwapCheckDue();

 private:
  void due(bool& pending, const std::function<void()>& run);

  std::function<void()> discovery_;
  Tick poll_;
  Tick hotSwapCheck_;
  int depth_ = 0;
  bool pendingDiscovery_ = false;
  bool pendingPoll_ = false;
  bool pendingHotSwapCheck_ = false;
};

}  // namespace duomark::app
