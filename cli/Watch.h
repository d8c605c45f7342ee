// `duomark watch`: the window's timers for every attached enclosure at once. A disk
// arrival or removal arms one deferred discovery; a mirror that is not rebuilding gets
// the hot-swap check; a rebuilding one gets the progress poll. Every enclosure gets the
// status update after a discovery, as if each were the one shown.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/Services.h"
#include "session/Session.h"

namespace duomark::cli {

// Delays of the deferred discovery after the last device change, as the window's.
inline constexpr std::int64_t kDiscoveryAfterArrivalMs = 2000;
inline constexpr std::int64_t kDiscoveryAfterRemovalMs = 200;

struct WatchEvent {
  std::string kind;  // arrival, removal, hot-swap, degrade, rebuild-finished, rebuild-error
  std::optional<int> enclosure;  // 1-based, when the enclosure is in the table
  std::string device;            // the bridge identifier
  std::string label;
  std::string serial;
  std::optional<int> disk;      // 1 or 2 when one disk is concerned
  std::optional<bool> present;  // hot-swap: whether that disk is there now
  std::string message;          // the window's text for the event, if it shows one
};

Json EventJson(const WatchEvent& event, const std::string& time);
std::string EventLine(const WatchEvent& event, const std::string& time);
// DUOMARK_EVENT, DUOMARK_TIME, DUOMARK_ENCLOSURE, ... for the --exec command.
Environment EventEnvironment(const WatchEvent& event, const std::string& time);

class Watcher {
 public:
  using Emit = std::function<void(const WatchEvent&)>;
  Watcher(Session& session, std::int64_t hotSwapIntervalMs, Emit emit);

  // The first discovery, as when the window is shown.
  void Start(std::int64_t nowMs);
  void OnDeviceChange(const DeviceChange& change, std::int64_t nowMs);
  // Runs whatever is due at nowMs.
  void Tick(std::int64_t nowMs);
  // When Tick next has something to do; nullopt when nothing is armed.
  std::optional<std::int64_t> NextDeadlineMs() const;

  int EnclosureCount() const;

 private:
  struct Timers {
    std::string key;
    bool hotSwap = false;
    std::int64_t nextCheckMs = 0;
    bool polling = false;
    std::int64_t nextPollMs = 0;
  };

  // A discovery, then the status update of every enclosure.
  void Refresh(std::int64_t nowMs);
  // The status update of every enclosure the last discovery listed, and their timers.
  void ShowAll(std::int64_t nowMs);
  WatchEvent EventFor(const std::string& key, std::string kind, std::string message) const;
  // True when a discovery ran and every status must be taken again.
  bool PollDue(Timers& timers, std::int64_t nowMs);
  bool CheckDue(Timers& timers, std::int64_t nowMs);
  // The hot-swap event of a check that saw a change.
  void EmitHotSwap(const std::string& key, const HotSwapOutcome& outcome);

  Session& session_;
  std::int64_t intervalMs_;
  Emit emit_;
  std::vector<Timers> timers_;  // in list order
  std::map<std::string, RebuildFollower> followers_;  // by enclosure key
  std::optional<std::int64_t> discoveryAtMs_;
};

// The loop of `watch` until a stop is requested: waits for device events or the next
// deadline, whichever comes first.
void RunWatchLoop(Watcher& watcher, DeviceEventSource* events, CliContext& context);

}  // namespace duomark::cli
