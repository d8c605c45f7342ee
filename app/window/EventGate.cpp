/*
 * dispatch counts handler nesting; ticks arriving inside a handler only set a pending flag, and
 * when the outermost handler returns the pending work runs, discovery first.
 */
#include "app/window/EventGate.h"

#include <utility>

namespace duomark::app {

EventGate::EventGate(std::function<void()> discovery, Tick poll, Tick hotSwapCheck)
    : discovery_(std::move(discovery)), poll_(std::move(poll)), hotSwapCheck_(std::move(hotSwapCheck)) {}

void EventGate::dispatch(const std::function<void()>& handler) {
  {
    // Also when the handler throws: the exception is shown and the program goes on.
    struct Depth {
      explicit Depth(int& depth) : depth_(depth) { ++depth_; }
      ~Depth() { --depth_; }
      int& depth_;
    } depth(depth_);
    handler();
  }
  // Only the outermost dispatch drains pending work.
  if (depth_ > 0) return;
  if (std::exchange(pendingDiscovery_, false)) {
    pendingPoll_ = pendingHotSwapCheck_ = false;
    // The discovery runs through dispatch itself, so ticks falling due during it are held and
    // drained afterwards.
    dispatch(discovery_);
    return;
  }
  // A held tick whose timer has since stopped is dropped.
  if (std::exchange(pendingPoll_, false) && poll_.timerActive()) dispatch(poll_.run);
  if (std::exchange(pendingHotSwapCheck_, false) && hotSwapCheck_.timerActive()) dispatch(hotSwapCheck_.run);
}

void EventGate::due(bool& pending, const std::function<void()>& run) {
  if (inHandler()) {
    pending = true;
    return;
  }
  dispatch(run);
}

void EventGate::discoveryDue() { due(pendingDiscovery_, discovery_); }

void EventGate::pollDue() { due(pendingPoll_, poll_.run); }

void EventGate::hotSwapCheckDue() { due(pendingHotSwapCheck_, hotSwapCheck_.run); }

}  // namespace duomark::app
