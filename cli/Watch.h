// `duomark watch`: the window's timers for every attached enclosure at once, reporting
// each change once. A disk arrival or removal arms one deferred discovery; a mirror that
// is not rebuilding gets the hot-swap check; a rebuilding one gets the progress poll.
// After every discovery each enclosure gets its status update, and what it shows is
// compared with what was known of that enclosure (by key): only what changed is told.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// One report of watch. Every event names the enclosure by identifier, serial and label
// (its number is for display only: numbers follow discovery order); `disk` and `present`
// go together.
struct WatchEvent {
  std::string kind;  // see docs/cli.md: state, arrival, removal, disk-removed, ...
  std::optional<int> enclosure;
  std::string device;
  std::string label;
  std::string serial;
  std::optional<int> disk;      // 1 or 2 when one disk is concerned
  std::optional<bool> present;  // whether that disk is there now
  std::string message;          // the window's text for the event, if it shows one
  std::string mode;             // the array's mode now (state, mode-changed)
  std::string previousMode;     // mode-changed: before
  std::string state;            // state: ok, degraded, broken, rebuilding or no disks
  std::optional<int> percent;   // rebuild-progress: the whole percentage reached
};

Json EventJson(const WatchEvent& event, const std::string& time);
std::string EventLine(const WatchEvent& event, const std::string& time);
// DUOMARK_EVENT, DUOMARK_TIME, DUOMARK_ENCLOSURE, ... for the --exec command.
Environment EventEnvironment(const WatchEvent& event, const std::string& time);

// What watch knows of one enclosure, to tell each change once.
struct EnclosureFacts {
  std::string device, label, serial;
  int number = 0;
  bool attached = false;
  std::array<bool, 2> present{};
  int mode = 0;
  bool degraded = false;
  std::optional<int> degradedDisk;  // 0 or 1: the missing disk, else the one with the older data
  bool broken = false;
  bool rebuilding = false;
  int rebuildSource = 0;
  std::string state;  // the state word
  // It is being rebuilt: it has not recovered yet.
  bool awaitingRecovery = false;
};

// Per port, whether each device-change event heard between two looks said the disk
// was there (arrival) or not (removal), in the order heard.
using HeardDisks = std::array<std::vector<bool>, 2>;

// The events between two observations of one enclosure, in the order a reader wants
// them: attached, disks, mode, health, rebuild, detached. `first` is the baseline. A
// disk that `heard` says left and came back between the looks is told both ways.
std::vector<WatchEvent> ChangesOf(const std::optional<EnclosureFacts>& before, const std::optional<EnclosureFacts>& after,
                                  const Texts& texts, bool first, const HeardDisks& heard = {});

class Watcher {
 public:
  using Emit = std::function<void(const WatchEvent&)>;
  // With `progressSteps` a running rebuild is also told every 10 %.
  Watcher(Session& session, std::int64_t hotSwapIntervalMs, Emit emit, bool progressSteps = false);

  // The first discovery, as when the window is shown, and one state line per enclosure.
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
  // The status update of every enclosure the last discovery listed, their timers, and
  // what changed since they were last seen.
  void ShowAll(std::int64_t nowMs);
  WatchEvent EventFor(const std::string& key, std::string kind, std::string message) const;
  // True when a discovery ran and every status must be taken again.
  bool PollDue(Timers& timers, std::int64_t nowMs);
  bool CheckDue(Timers& timers, std::int64_t nowMs);

  Session& session_;
  std::int64_t intervalMs_;
  Emit emit_;
  bool progressSteps_;
  bool started_ = false;
  std::vector<Timers> timers_;  // in list order
  std::map<std::string, RebuildFollower> followers_;  // by enclosure key
  std::map<std::string, EnclosureFacts> known_;       // by enclosure key, attached or not
  std::map<std::string, int> progressStep_;           // the last 10 % step told, by key
  std::set<std::string> hotSwapped_;  // a hot-swap check saw the change the next look tells
  std::set<std::string> pollFailing_;  // the last poll of its rebuild failed, and was told
  std::map<std::string, HeardDisks> heard_;  // by key: the disk events since the last look
  std::optional<std::int64_t> discoveryAtMs_;
};

// The loop of `watch` until a stop is requested: waits for device events or the next
// deadline, whichever comes first.
void RunWatchLoop(Watcher& watcher, DeviceEventSource* events, CliContext& context);

}  // namespace duomark::cli
