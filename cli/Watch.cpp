#include "cli/Watch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cli/DeviceText.h"
#include "model/Identifiers.h"

namespace duomark::cli {

namespace {

Json OptionalInt(const std::optional<int>& value) { return value ? Json(*value) : Json(); }
Json OptionalText(const std::string& value) { return value.empty() ? Json() : Json(value); }

std::string DiskWord(int port) { return "Disk " + std::to_string(port + 1); }

// What the status update shows of one enclosure, for comparing with what was known.
EnclosureFacts FactsOf(const EnclosureState& state) {
  EnclosureFacts facts;
  facts.device = state.path;
  facts.label = state.label;
  facts.serial = state.serial;
  facts.number = state.number;
  facts.attached = true;
  for (int p = 0; p < kDisks; ++p) facts.present[static_cast<std::size_t>(p)] = state.disks[static_cast<std::size_t>(p)].present;
  facts.mode = state.mode;
  facts.degraded = state.degraded;
  facts.broken = state.broken;
  facts.rebuilding = state.rebuild.running;
  facts.rebuildSource = state.rebuild.sourcePort;
  facts.state = HealthWord(state.health);
  if (facts.degraded) {
    // The disk that is gone, else the half that came back (its data is older).
    for (int p = 0; p < 2 && !facts.degradedDisk; ++p)
      if (!facts.present[static_cast<std::size_t>(p)]) facts.degradedDisk = p;
    for (int p = 0; p < 2 && !facts.degradedDisk; ++p)
      if (state.disks[static_cast<std::size_t>(p)].age == MemberAge::Returned) facts.degradedDisk = p;
  }
  return facts;
}

WatchEvent Named(const EnclosureFacts& facts, std::string kind, std::string message = {}) {
  WatchEvent event;
  event.kind = std::move(kind);
  event.message = std::move(message);
  event.enclosure = facts.number;
  event.device = facts.device;
  event.label = facts.label;
  event.serial = facts.serial;
  return event;
}

WatchEvent AboutDisk(WatchEvent event, int port, bool present) {
  event.disk = port + 1;
  event.present = present;
  return event;
}

}  // namespace

Json EventJson(const WatchEvent& event, const std::string& time) {
  Json json;
  json["event"] = event.kind;
  json["time"] = time;
  json["enclosure"] = OptionalInt(event.enclosure);
  json["device"] = event.device;
  json["label"] = event.label;
  json["serial"] = event.serial;
  json["disk"] = OptionalInt(event.disk);
  json["present"] = event.present ? Json(*event.present) : Json();
  json["message"] = event.message;
  json["mode"] = OptionalText(event.mode);
  json["previous_mode"] = OptionalText(event.previousMode);
  json["state"] = OptionalText(event.state);
  json["percent"] = OptionalInt(event.percent);
  return json;
}

std::string EventLine(const WatchEvent& event, const std::string& time) {
  std::string line = time + "  " + event.kind;
  if (event.enclosure) line += "  enclosure " + std::to_string(*event.enclosure);
  if (!event.serial.empty()) line += " (SN " + TerminalText(event.serial) + ")";
  if (event.disk) line += "  disk " + std::to_string(*event.disk);
  if (event.present) line += *event.present ? " (present)" : " (absent)";
  if (!event.previousMode.empty()) line += "  " + event.previousMode + " -> " + event.mode;
  else if (!event.mode.empty()) line += "  " + event.mode;
  if (!event.state.empty()) line += ", " + event.state;
  if (event.percent) line += "  " + std::to_string(*event.percent) + " %";
  if (!event.label.empty()) {
    line += "  " + TerminalText(event.label);
  } else if (!event.device.empty()) {
    line += "  " + TerminalText(event.device);
  }
  if (!event.message.empty()) line += "  " + event.message;
  return line;
}

Environment EventEnvironment(const WatchEvent& event, const std::string& time) {
  const auto text = [](const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); };
  return {
      {"DUOMARK_EVENT", event.kind},
      {"DUOMARK_TIME", time},
      {"DUOMARK_ENCLOSURE", text(event.enclosure)},
      {"DUOMARK_DEVICE", event.device},
      {"DUOMARK_LABEL", event.label},
      {"DUOMARK_SERIAL", event.serial},
      {"DUOMARK_DISK", text(event.disk)},
      {"DUOMARK_PRESENT", event.present ? (*event.present ? "1" : "0") : ""},
      {"DUOMARK_MESSAGE", event.message},
      {"DUOMARK_MODE", event.mode},
      {"DUOMARK_PREVIOUS_MODE", event.previousMode},
      {"DUOMARK_STATE", event.state},
      {"DUOMARK_PERCENT", text(event.percent)},
  };
}

std::vector<WatchEvent> ChangesOf(const std::optional<EnclosureFacts>& before, const std::optional<EnclosureFacts>& after,
                                  const Texts& texts, bool first, const HeardDisks& heard) {
  std::vector<WatchEvent> events;
  if (!after || !after->attached) {
    if (before && before->attached) events.push_back(Named(*before, "removal"));
    return events;
  }
  const EnclosureFacts& now = *after;
  if (first) {
    WatchEvent state = Named(now, "state");
    state.mode = RaidModeName(now.mode);
    state.state = now.state;
    events.push_back(std::move(state));
    return events;
  }
  // What was known before it left, if it did, is what its return is compared with.
  const bool known = before.has_value();
  if (!known || !before->attached) events.push_back(Named(now, "arrival"));
  if (!known) return events;
  const EnclosureFacts& was = *before;

  for (int p = 0; p < 2; ++p) {
    const auto i = static_cast<std::size_t>(p);
    // From what was known, through what the events said, to what this look sees: a disk
    // pulled and put back between two looks is told both ways.
    bool last = was.present[i];
    std::vector<bool> steps = heard[i];
    steps.push_back(now.present[i]);
    for (const bool present : steps) {
      if (present == last) continue;
      last = present;
      events.push_back(AboutDisk(Named(now, present ? "disk-inserted" : "disk-removed"), p, present));
    }
  }
  if (was.mode != now.mode) {
    WatchEvent changed = Named(now, "mode-changed");
    changed.mode = RaidModeName(now.mode);
    changed.previousMode = RaidModeName(was.mode);
    events.push_back(std::move(changed));
  }
  // Degraded anew, or for another reason: another disk, or the missing one back but older.
  const bool sameReason = was.degradedDisk == now.degradedDisk &&
                          (!now.degradedDisk || was.present[static_cast<std::size_t>(*now.degradedDisk)] ==
                                                    now.present[static_cast<std::size_t>(*now.degradedDisk)]);
  if (now.degraded && (!was.degraded || !sameReason)) {
    WatchEvent degrade = Named(now, "degrade", texts.DegradeMsg);
    if (now.degradedDisk) degrade = AboutDisk(std::move(degrade), *now.degradedDisk, now.present[static_cast<std::size_t>(*now.degradedDisk)]);
    events.push_back(std::move(degrade));
  }
  if (now.broken && !was.broken) events.push_back(Named(now, "broken"));
  // A mirror being rebuilt has not recovered until the rebuild is over.
  if ((was.degraded || was.broken || was.awaitingRecovery) && !now.degraded && !now.broken && !now.rebuilding)
    events.push_back(Named(now, "recovered"));
  if (now.rebuilding && !was.rebuilding) {
    WatchEvent started = AboutDisk(Named(now, "rebuild-started"), now.rebuildSource, true);
    events.push_back(std::move(started));
  }
  // A rebuild that ended unseen by the poll (between two looks) is told as finished.
  if (was.rebuilding && !now.rebuilding) events.push_back(Named(now, "rebuild-finished", texts.RebuildFinished));
  return events;
}

Watcher::Watcher(Session& session, std::int64_t hotSwapIntervalMs, Emit emit, bool progressSteps)
    : session_(session),
      intervalMs_(std::max<std::int64_t>(hotSwapIntervalMs, 1)),
      emit_(std::move(emit)),
      progressSteps_(progressSteps) {}

void Watcher::Start(std::int64_t nowMs) { Refresh(nowMs); }

WatchEvent Watcher::EventFor(const std::string& key, std::string kind, std::string message) const {
  const auto found = known_.find(key);
  if (found != known_.end()) return Named(found->second, std::move(kind), std::move(message));
  WatchEvent event;
  event.kind = std::move(kind);
  event.message = std::move(message);
  return event;
}

void Watcher::Refresh(std::int64_t nowMs) {
  discoveryAtMs_.reset();
  session_.Refresh();
  ShowAll(nowMs);
}

void Watcher::ShowAll(std::int64_t nowMs) {
  const Texts& texts = session_.TextTable();
  timers_.clear();
  std::map<std::string, EnclosureFacts> seen;
  for (const Enclosure& enclosure : session_.Enclosures()) {
    const std::optional<EnclosureState> state = session_.Settle(enclosure.key);
    Timers timers;
    timers.key = enclosure.key;
    if (state && !state->display.rebuilding) {
      followers_[enclosure.key].ClearFields();
      pollFailing_.erase(enclosure.key);
    }
    // The first poll of a rebuild runs at once.
    timers.polling = state && state->display.rebuilding;
    timers.nextPollMs = nowMs;
    timers.hotSwap = state && state->display.watchHotSwap;
    timers.nextCheckMs = nowMs + intervalMs_;
    timers_.push_back(timers);
    if (state) seen[enclosure.key] = FactsOf(*state);
  }
  // Every enclosure known or seen, in the order they are listed now, then those gone.
  std::vector<std::string> keys;
  for (const Enclosure& enclosure : session_.Enclosures()) keys.push_back(enclosure.key);
  for (const auto& [key, facts] : known_)
    if (!seen.count(key)) keys.push_back(key);
  for (const std::string& key : keys) {
    const auto was = known_.find(key);
    const auto now = seen.find(key);
    const std::optional<EnclosureFacts> before = was == known_.end() ? std::nullopt : std::optional(was->second);
    std::optional<EnclosureFacts> after = now == seen.end() ? std::nullopt : std::optional(now->second);
    // A mirror is rebuilt only when it was not whole, also when watch first sees it
    // rebuilding: it recovers when the rebuild is over.
    if (after) after->awaitingRecovery = after->rebuilding;
    const auto heard = heard_.find(key);
    for (WatchEvent& event : ChangesOf(before, after, texts, !started_, heard == heard_.end() ? HeardDisks{} : heard->second)) {
      // The hot-swap check saw this change first: its words go with it.
      if (hotSwapped_.count(key) && (event.kind == "disk-removed" || event.kind == "disk-inserted"))
        event.message = texts.HotSwapMsg;
      emit_(event);
    }
    if (after) {
      known_[key] = *after;
    } else if (was != known_.end()) {
      was->second.attached = false;  // kept, to compare its return with
    }
  }
  hotSwapped_.clear();
  heard_.clear();
  started_ = true;
}

void Watcher::OnDeviceChange(const DeviceChange& change, std::int64_t nowMs) {
  // The change itself is told by the discovery it leads to, once, with what it changed.
  // A burst of changes leads to one discovery, timed from the last of them.
  const bool arrival = change.kind == DeviceChange::Kind::Arrival;
  discoveryAtMs_ = nowMs + (arrival ? kDiscoveryAfterArrivalMs : kDiscoveryAfterRemovalMs);
  // An event that names a disk of a known enclosure is kept for that look: the disk may
  // be back before it. Nothing of the event's text is kept, only what it said happened.
  if (change.port != 0 && change.port != 1) return;
  const std::string key = EnclosureKey(change.device);
  if (!known_.count(key)) return;
  std::vector<bool>& steps = heard_[key][static_cast<std::size_t>(change.port)];
  if (!steps.empty() && steps.back() == arrival) return;
  // A disk that flaps in a burst is told as a few changes, not thousands: the first and
  // the last are kept, and whether it ends in or out.
  constexpr std::size_t kMostSteps = 8;
  if (steps.size() >= kMostSteps) steps.erase(steps.begin() + 1, steps.begin() + 3);
  steps.push_back(arrival);
}

bool Watcher::PollDue(Timers& timers, std::int64_t nowMs) {
  if (!timers.polling || timers.nextPollMs > nowMs) return false;
  const std::string key = timers.key;
  RebuildFollower& follower = followers_[key];
  const PollOutcome outcome = session_.Poll(key);
  follower.Take(outcome.poll, nowMs);
  const PollResult& result = outcome.poll;
  // The rebuild is told as ended.
  const auto ended = [&] {
    timers.polling = false;
    progressStep_.erase(key);
    pollFailing_.erase(key);
    if (const auto found = known_.find(key); found != known_.end()) found->second.rebuilding = false;
  };
  if (result.removedPort) {
    const int port = *result.removedPort;
    emit_(AboutDisk(EventFor(key, "rebuild-error", DiskWord(port) + " was removed"), port, false));
    ended();
    // The hot-swap watch is off while a rebuild runs: its check ran now instead.
    if (outcome.hotSwap && outcome.hotSwap->changed) {
      hotSwapped_.insert(key);
      return true;
    }
    timers.hotSwap = true;
    timers.nextCheckMs = nowMs + intervalMs_;
    return false;
  }
  if (result.failed) {
    // A query that failed says nothing of the rebuild, which may well go on: it is told
    // once, and the polls go on, to see the rebuild end or a disk go.
    if (pollFailing_.insert(key).second) emit_(EventFor(key, "rebuild-error", "Error"));
    timers.nextPollMs = nowMs + follower.IntervalMs();
    return false;
  }
  pollFailing_.erase(key);
  if (result.finished) {
    // The session has cleared the members' rebuild state and rediscovered.
    emit_(EventFor(key, "rebuild-finished", session_.TextTable().RebuildFinished));
    ended();
    return true;
  }
  if (progressSteps_ && result.percent) {
    const int step = std::clamp(*result.percent / 10, 0, 9) * 10;
    int& told = progressStep_.try_emplace(key, 0).first->second;
    if (step > told) {
      told = step;
      WatchEvent progress = EventFor(key, "rebuild-progress", {});
      progress.percent = step;
      emit_(progress);
    }
  }
  timers.nextPollMs = nowMs + follower.IntervalMs();
  return false;
}

bool Watcher::CheckDue(Timers& timers, std::int64_t nowMs) {
  if (!timers.hotSwap || timers.nextCheckMs > nowMs) return false;
  const HotSwapOutcome outcome = session_.CheckHotSwap(timers.key);
  if (!outcome.changed) {
    timers.nextCheckMs = nowMs + intervalMs_;
    return false;
  }
  timers.hotSwap = false;
  hotSwapped_.insert(timers.key);
  return true;
}

void Watcher::Tick(std::int64_t nowMs) {
  if (discoveryAtMs_ && *discoveryAtMs_ <= nowMs) Refresh(nowMs);
  // A poll or a check that ends in a discovery replaces the table: the rest waits for
  // the timers the new status updates arm.
  for (Timers& timers : timers_) {
    if (PollDue(timers, nowMs) || CheckDue(timers, nowMs)) {
      ShowAll(nowMs);
      return;
    }
  }
}

std::optional<std::int64_t> Watcher::NextDeadlineMs() const {
  std::optional<std::int64_t> next = discoveryAtMs_;
  const auto consider = [&next](std::int64_t at) { next = next ? std::min(*next, at) : at; };
  for (const Timers& timers : timers_) {
    if (timers.polling) consider(timers.nextPollMs);
    if (timers.hotSwap) consider(timers.nextCheckMs);
  }
  return next;
}

int Watcher::EnclosureCount() const { return static_cast<int>(timers_.size()); }

void RunWatchLoop(Watcher& watcher, DeviceEventSource* events, CliContext& context) {
  // Without an event source the loop still wakes for its timers, and at least this
  // often to notice a stop request.
  constexpr std::int64_t kLongestWaitMs = 1000;
  watcher.Start(context.clock.NowMs());
  context.err << "duomark: watching " << watcher.EnclosureCount() << " enclosure(s)"
              << (events != nullptr ? "" : " without arrival and removal events") << "; Ctrl-C ends\n"
              << std::flush;
  while (!context.stopRequested()) {
    const std::int64_t now = context.clock.NowMs();
    std::int64_t wait = kLongestWaitMs;
    if (const auto deadline = watcher.NextDeadlineMs()) wait = std::clamp<std::int64_t>(*deadline - now, 0, wait);
    if (events != nullptr) {
      if (const auto change = events->Wait(wait)) watcher.OnDeviceChange(*change, context.clock.NowMs());
    } else {
      context.clock.SleepMs(wait);
    }
    if (context.stopRequested()) break;
    watcher.Tick(context.clock.NowMs());
  }
}

}  // namespace duomark::cli
