#include "cli/Watch.h"

#include <algorithm>
#include <cstring>

#include "cli/DeviceText.h"
#include "raid/Monitor.h"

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

WatchEvent Watcher::EventFor(int index, std::string kind, std::string message) const {
  WatchEvent event;
  event.kind = std::move(kind);
  event.message = std::move(message);
  event.enclosure = index + 1;
  DeviceRecord& record = session_.Record(index);
  event.device = PathOf(record);
  event.label = session_.Label(index);
  event.serial = std::string(record.SerialText, strnlen(record.SerialText, kSerialTextSize));
  return event;
}

void Watcher::Refresh(std::int64_t nowMs) {
  discoveryAtMs_.reset();
  session_.Discover();
  timers_.assign(static_cast<std::size_t>(session_.Count()), Timers{});
  for (int d = 0; d < session_.Count(); ++d) {
    const StatusView view = session_.Show(d);
    Timers& timers = timers_[static_cast<std::size_t>(d)];
    timers.path = PathOf(session_.Record(d));
    RebuildFollower& follower = followers_[timers.path];
    if (view.clearProgressTexts) follower.ClearFields();
    // The first poll of a rebuild runs at once.
    timers.polling = view.polling == PollingChange::Start;
    timers.nextPollMs = nowMs;
    timers.hotSwap = view.hotSwapWatch;
    timers.nextCheckMs = nowMs + intervalMs_;
    if (view.degradeWarning) emit_(EventFor(d, "degrade", session_.TextTable().DegradeMsg));
  }
}

void Watcher::OnDeviceChange(const emu::DiskEvent& change, std::int64_t nowMs) {
  WatchEvent event;
  event.kind = change.kind == emu::DiskEvent::Kind::Arrival ? "arrival" : "removal";
  event.device = change.device;
  if (change.port == 0 || change.port == 1) event.disk = change.port + 1;
  if (const auto index = session_.FindPath(change.device)) {
    const WatchEvent known = EventFor(*index, event.kind, "");
    event.enclosure = known.enclosure;
    event.label = known.label;
    event.serial = known.serial;
  }
  emit_(event);
  // A burst of changes leads to one discovery, timed from the last of them.
  discoveryAtMs_ = nowMs + (change.kind == emu::DiskEvent::Kind::Arrival ? kDiscoveryAfterArrivalMs
                                                                           : kDiscoveryAfterRemovalMs);
}

bool Watcher::PollDue(int d, std::int64_t nowMs) {
  Timers& timers = timers_[static_cast<std::size_t>(d)];
  if (!timers.polling || timers.nextPollMs > nowMs) return false;
  RebuildFollower& follower = followers_[timers.path];
  const PollResult result = follower.Poll(session_.Record(d), nowMs);
  if (result.removedPort) {
    timers.polling = false;
    const int disk = *result.removedPort + 1;
    WatchEvent event = EventFor(d, "rebuild-error", "Disk " + std::to_string(disk) + " was removed");
    event.disk = disk;
    event.present = false;
    emit_(event);
    // The hot-swap watch is off while a rebuild runs: its check runs now instead.
    if (HotSwapNow(d)) return true;
    timers.hotSwap = true;
    timers.nextCheckMs = nowMs + intervalMs_;
    return false;
  }
  if (result.failed) {
    timers.polling = false;
    emit_(EventFor(d, "rebuild-error", "Error"));
    return false;
  }
  if (result.finished) {
    timers.polling = false;
    emit_(EventFor(d, "rebuild-finished", session_.TextTable().RebuildFinished));
    FinishRebuild(session_.Record(d));
    return true;
  }
  timers.nextPollMs = nowMs + follower.IntervalMs();
  return false;
}

bool Watcher::CheckDue(int d, std::int64_t nowMs) {
  Timers& timers = timers_[static_cast<std::size_t>(d)];
  if (!timers.hotSwap || timers.nextCheckMs > nowMs) return false;
  if (HotSwapNow(d)) return true;
  timers.nextCheckMs = nowMs + intervalMs_;
  return false;
}

bool Watcher::HotSwapNow(int d) {
  DeviceTable& table = session_.Table();
  table.SelectedDevice = d;
  if (!HotSwapCheck(table)) return false;
  timers_[static_cast<std::size_t>(d)].hotSwap = false;
  WatchEvent event = EventFor(d, "hot-swap", session_.TextTable().HotSwapMsg);
  const DeviceRecord& record = session_.Record(d);
  const auto& snapshot = table.PortSnapshots[static_cast<std::size_t>(d)];
  const bool changed0 = record.Ports[0].Present != snapshot[0].Present;
  const bool changed1 = record.Ports[1].Present != snapshot[1].Present;
  if (changed0 != changed1) {
    const int port = changed0 ? 0 : 1;
    event.disk = port + 1;
    event.present = record.Ports[port].Present != 0;
  }
  emit_(event);
  return true;
}

void Watcher::Tick(std::int64_t nowMs) {
  if (discoveryAtMs_ && *discoveryAtMs_ <= nowMs) Refresh(nowMs);
  // A handler that ends in a discovery replaces the table: the rest waits for the
  // timers the discovery arms.
  for (int d = 0; d < static_cast<int>(timers_.size()); ++d) {
    if (PollDue(d, nowMs) || CheckDue(d, nowMs)) {
      Refresh(nowMs);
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
