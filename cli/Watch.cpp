#include "cli/Watch.h"

#include <algorithm>
#include <utility>

#include "cli/DeviceText.h"
#include "model/Identifiers.h"

namespace duomark::cli {

namespace {

Json OptionalInt(const std::optional<int>& value) { return value ? Json(*value) : Json(); }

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
  return json;
}

std::string EventLine(const WatchEvent& event, const std::string& time) {
  std::string line = time + "  " + event.kind;
  if (event.enclosure) line += "  enclosure " + std::to_string(*event.enclosure);
  if (event.disk) line += "  disk " + std::to_string(*event.disk);
  if (event.present) line += *event.present ? " (present)" : " (absent)";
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
  };
}

Watcher::Watcher(Session& session, std::int64_t hotSwapIntervalMs, Emit emit)
    : session_(session), intervalMs_(std::max<std::int64_t>(hotSwapIntervalMs, 1)), emit_(std::move(emit)) {}

void Watcher::Start(std::int64_t nowMs) { Refresh(nowMs); }

WatchEvent Watcher::EventFor(const std::string& key, std::string kind, std::string message) const {
  WatchEvent event;
  event.kind = std::move(kind);
  event.message = std::move(message);
  if (const Enclosure* enclosure = session_.Find(key)) {
    event.enclosure = enclosure->number;
    event.device = enclosure->path;
    event.label = enclosure->label;
    event.serial = enclosure->serial;
  }
  return event;
}

void Watcher::Refresh(std::int64_t nowMs) {
  discoveryAtMs_.reset();
  session_.Refresh();
  ShowAll(nowMs);
}

void Watcher::ShowAll(std::int64_t nowMs) {
  timers_.clear();
  for (const Enclosure& enclosure : session_.Enclosures()) {
    const std::optional<StatusSnapshot> status = session_.Settle(enclosure.key);
    Timers timers;
    timers.key = enclosure.key;
    if (status && !status->rebuilding) followers_[enclosure.key].ClearFields();
    // The first poll of a rebuild runs at once.
    timers.polling = status && status->rebuilding;
    timers.nextPollMs = nowMs;
    timers.hotSwap = status && status->watchHotSwap;
    timers.nextCheckMs = nowMs + intervalMs_;
    timers_.push_back(timers);
    if (status && status->degradeWarning) emit_(EventFor(enclosure.key, "degrade", session_.TextTable().DegradeMsg));
  }
}

void Watcher::OnDeviceChange(const DeviceChange& change, std::int64_t nowMs) {
  WatchEvent event;
  const bool arrival = change.kind == DeviceChange::Kind::Arrival;
  event.kind = arrival ? "arrival" : "removal";
  event.device = change.device;
  if (change.port == 0 || change.port == 1) event.disk = change.port + 1;
  for (const Enclosure& enclosure : session_.Enclosures()) {
    if (!SameEnclosure(change.device, enclosure.path)) continue;
    event.enclosure = enclosure.number;
    event.label = enclosure.label;
    event.serial = enclosure.serial;
    break;
  }
  emit_(event);
  // A burst of changes leads to one discovery, timed from the last of them.
  discoveryAtMs_ = nowMs + (arrival ? kDiscoveryAfterArrivalMs : kDiscoveryAfterRemovalMs);
}

bool Watcher::PollDue(Timers& timers, std::int64_t nowMs) {
  if (!timers.polling || timers.nextPollMs > nowMs) return false;
  const std::string key = timers.key;
  RebuildFollower& follower = followers_[key];
  const PollOutcome outcome = session_.Poll(key);
  follower.Take(outcome.poll, nowMs);
  const PollResult& result = outcome.poll;
  if (result.removedPort) {
    timers.polling = false;
    const int disk = *result.removedPort + 1;
    WatchEvent event = EventFor(key, "rebuild-error", "Disk " + std::to_string(disk) + " was removed");
    event.disk = disk;
    event.present = false;
    emit_(event);
    // The hot-swap watch is off while a rebuild runs: its check ran now instead.
    if (outcome.hotSwap && outcome.hotSwap->changed) {
      EmitHotSwap(key, *outcome.hotSwap);
      return true;
    }
    timers.hotSwap = true;
    timers.nextCheckMs = nowMs + intervalMs_;
    return false;
  }
  if (result.failed) {
    timers.polling = false;
    emit_(EventFor(key, "rebuild-error", "Error"));
    return false;
  }
  if (result.finished) {
    timers.polling = false;
    // The session has cleared the members' rebuild state and rediscovered.
    emit_(EventFor(key, "rebuild-finished", session_.TextTable().RebuildFinished));
    return true;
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
  EmitHotSwap(timers.key, outcome);
  return true;
}

void Watcher::EmitHotSwap(const std::string& key, const HotSwapOutcome& outcome) {
  WatchEvent event = EventFor(key, "hot-swap", session_.TextTable().HotSwapMsg);
  if (outcome.port) {
    event.disk = *outcome.port + 1;
    event.present = outcome.present;
  }
  emit_(event);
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
