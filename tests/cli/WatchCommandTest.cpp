// watch against the emulated enclosures: each change told once, through the device
// changes, the hot-swap check and the rebuild poll, and the --exec command's environment.
#include "tests/cli/CliFixture.h"

#include "cli/Watch.h"
#include "emulator/EventChannel.h"

#include <algorithm>
#include <utility>

namespace duomark::cli::test {
namespace {

// The emulator's real notification channel, but waiting moves the fake clock.
class ClockedEvents : public DeviceEventSource {
 public:
  ClockedEvents(const std::string& dir, Clock& clock) : clock_(clock) { opened_ = listener_.Open(dir); }
  bool Opened() const { return opened_; }
  std::optional<DeviceChange> Wait(std::int64_t timeoutMs) override {
    if (auto event = listener_.ReadPending()) return Converted(*event);
    clock_.SleepMs(timeoutMs);
    if (auto event = listener_.ReadPending()) return Converted(*event);
    return std::nullopt;
  }

 private:
  static DeviceChange Converted(const emu::DiskEvent& event) {
    return {event.kind == emu::DiskEvent::Kind::Arrival ? DeviceChange::Kind::Arrival : DeviceChange::Kind::Removal,
            event.device, event.port};
  }
  emu::EventListener listener_;
  Clock& clock_;
  bool opened_ = false;
};

std::vector<nlohmann::ordered_json> JsonLines(const std::string& text) {
  std::vector<nlohmann::ordered_json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
  return lines;
}

std::vector<std::string> Kinds(const std::vector<nlohmann::ordered_json>& events) {
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e["event"]);
  return kinds;
}

// The events after the baseline's state lines, as "kind serial [disk]".
std::vector<std::string> Changes(const std::vector<nlohmann::ordered_json>& events) {
  std::vector<std::string> changes;
  for (const auto& e : events) {
    if (e["event"] == "state") continue;
    std::string change = e["event"].get<std::string>() + " " + e["serial"].get<std::string>();
    if (!e["disk"].is_null()) change += " " + std::to_string(e["disk"].get<int>());
    changes.push_back(change);
  }
  return changes;
}

class WatchCommand : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    AddEnclosure("MIR0001");
    RunOk({"create", "1", "raid1", "--yes"});
    start_ = clock.NowMs();
  }
  // Runs `watch` until `forMs` have passed; `at` acts once the clock reaches it.
  CliRun Watch(std::vector<std::string> args, std::int64_t forMs, std::int64_t atMs,
               const std::function<void()>& action) {
    bool done = false;
    clock.onSleep = [&](std::int64_t now) {
      if (!done && now - start_ >= atMs) {
        done = true;
        action();
      }
    };
    stopRequested = [this, forMs] { return clock.NowMs() - start_ >= forMs; };
    args.insert(args.begin(), "watch");
    CliRun run = Run(args);
    clock.onSleep = nullptr;
    return run;
  }

  // Runs `watch` with the emulator's event channel until `forMs` have passed; each
  // action runs once the clock reaches its time.
  CliRun WatchWithEvents(std::vector<std::string> args, std::int64_t forMs,
                         std::vector<std::pair<std::int64_t, std::function<void()>>> schedule) {
    openEvents = [this]() -> std::unique_ptr<DeviceEventSource> {
      auto events = std::make_unique<ClockedEvents>(Dir(), clock);
      EXPECT_TRUE(events->Opened());
      return events;
    };
    std::size_t next = 0;
    clock.onSleep = [&](std::int64_t now) {
      while (next < schedule.size() && now - start_ >= schedule[next].first) schedule[next++].second();
    };
    stopRequested = [this, forMs] { return clock.NowMs() - start_ >= forMs; };
    args.insert(args.begin(), "watch");
    CliRun run = Run(args);
    clock.onSleep = nullptr;
    EXPECT_EQ(next, schedule.size()) << "not every action ran";
    return run;
  }

  std::int64_t start_ = 0;
};

TEST_F(WatchCommand, TheBaselineIsOneStateLinePerEnclosure) {
  AddEnclosure("MIR0002");
  RunOk({"create", "2", "raid0", "--yes"});
  Emu("pull 1 2");
  start_ = clock.NowMs();
  const CliRun run = Watch({"--json"}, 1000, 0, [] {});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  // A mirror degraded before watch began is told once, in its state line, not as a change.
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"state", "state"})) << run.out;
  EXPECT_EQ(events[0]["serial"], "MIR0001");
  EXPECT_EQ(events[0]["mode"], "RAID 1");
  EXPECT_EQ(events[0]["state"], "degraded");
  EXPECT_EQ(events[1]["serial"], "MIR0002");
  EXPECT_EQ(events[1]["mode"], "RAID 0");
  EXPECT_EQ(events[1]["state"], "ok");
  std::vector<std::string> keys;
  for (const auto& item : events[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"event", "time", "enclosure", "device", "label", "serial", "disk",
                                            "present", "message", "mode", "previous_mode", "state", "percent"}));
  EXPECT_EQ(events[0]["device"].get<std::string>().find("MIR0001") != std::string::npos, true);
  EXPECT_EQ(events[0]["label"], "DUOMARK    (SN: 0xMIR0001)");
  // Times carry their offset from UTC (the tests run in UTC).
  EXPECT_EQ(events[0]["time"], "2015-06-07T08:09:10+00:00");
}

// One pulled disk gave a removal, a degrade at every discovery, and degrade lines for
// every other degraded enclosure. Now each change is told once, by the enclosure it is
// about, and an enclosure that did not change says nothing.
TEST_F(WatchCommand, EachChangeIsToldOnceAndOnlyForItsEnclosure) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  AddEnclosure("MIR0002");
  RunOk({"create", "2", "raid1", "--yes"});
  Emu("pull 2 2");  // degraded all along: never told again
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  start_ = clock.NowMs();
  const CliRun run = WatchWithEvents({"--json"}, 30000,
                                     {{1000, [this] { Emu("pull 1 2"); }}, {10000, [this] { Emu("insert 1 2"); }}});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  EXPECT_EQ(Changes(events), (std::vector<std::string>{"disk-removed MIR0001 2", "degrade MIR0001 2",
                                                       "disk-inserted MIR0001 2", "degrade MIR0001 2"}))
      << run.out;
  // The pulled disk is named as absent, and when it is back as present and older.
  for (const auto& e : events) {
    if (e["event"] == "state") continue;
    EXPECT_EQ(e["enclosure"], 1) << e.dump();
    EXPECT_FALSE(e["present"].is_null()) << e.dump();
  }
  EXPECT_EQ(events[2]["present"], false);
  EXPECT_EQ(events[3]["message"], "Attention! RAID 1 Degrade Mode!");
  EXPECT_EQ(events[4]["present"], true);
  EXPECT_EQ(events[2]["time"], "2016-01-01T00:00:01+00:00");
  // The survivor carries the new stamp, as after the window's status update.
  EXPECT_EQ(StampOf(ConfigSector(1, 1)), "20160101000001");
}

TEST_F(WatchCommand, ARebuildFromStartToEndAndTheRecovery) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  MakeDisk2Stale(1);
  Emu("set 1 --rebuild-rate 0");
  start_ = clock.NowMs();
  const CliRun run = WatchWithEvents(
      {"--json", "--progress"}, 80000,
      {{1000, [this] { EXPECT_EQ(Run({"rebuild", "1", "--from", "1", "--yes", "--no-wait"}).code, 0); }},
       {5000, [this] { Emu("show"); }},  // lets the firmware see the restart's end
       {20000, [this] { Emu("set 1 --rebuild-rate 20000000"); }}});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  std::vector<std::string> changes = Changes(events);
  // The restart takes the enclosure away and brings it back; then the rebuild runs,
  // is told every 10 % (the poll runs every 15 s, so some steps are passed over), ends,
  // and the mirror has recovered.
  ASSERT_GE(changes.size(), 5u) << run.out;
  EXPECT_EQ(changes[0], "removal MIR0001") << run.out;
  EXPECT_EQ(changes[1], "arrival MIR0001") << run.out;
  EXPECT_EQ(changes[2], "rebuild-started MIR0001 1") << run.out;
  EXPECT_EQ(changes[changes.size() - 2], "rebuild-finished MIR0001") << run.out;
  EXPECT_EQ(changes.back(), "recovered MIR0001") << run.out;
  int lastPercent = 0;
  for (const auto& e : events) {
    if (e["event"] != "rebuild-progress") continue;
    const int percent = e["percent"];
    EXPECT_EQ(percent % 10, 0);
    EXPECT_GT(percent, lastPercent);
    lastPercent = percent;
  }
  EXPECT_GT(lastPercent, 0) << run.out;
  EXPECT_EQ(std::count(changes.begin(), changes.end(), "rebuild-finished MIR0001"), 1);
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildState], 0);
}

TEST_F(WatchCommand, AModeChangeIsToldWithBothModes) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  const CliRun run = WatchWithEvents(
      {"--json"}, 20000,
      {{1000, [this] { EXPECT_EQ(Run({"create", "1", "raid0", "--yes", "--no-wait"}).code, 0); }},
       {5000, [this] { Emu("show"); }}});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  EXPECT_EQ(Changes(events), (std::vector<std::string>{"removal MIR0001", "arrival MIR0001", "mode-changed MIR0001"}))
      << run.out;
  EXPECT_EQ(events.back()["previous_mode"], "RAID 1");
  EXPECT_EQ(events.back()["mode"], "RAID 0");
}

TEST_F(WatchCommand, DeviceTextReachesEventLinesEscapedAndJsonWhole) {
  // Enclosure 2 is a mirror without its disk 2.
  const std::string n = std::to_string(AddHostileEnclosure());
  RunOk({"create", n, "raid1", "--yes"});
  Emu("pull " + n + " 2");
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  start_ = clock.NowMs();
  const CliRun text = Watch({}, 1000, 0, [] {});
  ASSERT_EQ(text.code, 0) << text.err;
  std::istringstream lines(text.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(second, "2016-01-01T00:00:01+00:00  state  enclosure 2 (SN X\\x0arebuild-finished)  RAID 1, degraded  " +
                        std::string(kHostileLabelText))
      << text.out;

  start_ = clock.NowMs();
  const CliRun json = Watch({"--json"}, 1000, 0, [] {});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto events = JsonLines(json.out);
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"state", "state"})) << json.out;
  EXPECT_EQ(events[1]["label"], "\x1b]0;OWNED\x07\xEF\xBF\xBD    (SN: 0xX\nREBUILD-FINISHED)");
  EXPECT_EQ(events[1]["serial"], "X\nrebuild-finished");
}

// A datagram on the events socket only asks for a discovery: nothing of it reaches the
// output, so it cannot forge a line.
TEST_F(WatchCommand, AForgedDatagramCannotForgeALine) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const std::string forged = "usb\\vid_0bad&pid_0bad\\Z\n2016-01-01T00:00:01  rebuild-finished\x1b[2J";
  const CliRun run = WatchWithEvents({}, 5000, {{500, [&] {
    emu::BroadcastDiskEvent(Dir(), {emu::DiskEvent::Kind::Arrival, forged, -1});
  }}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("rebuild-finished"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

TEST_F(WatchCommand, PulledDiskSeenByTheHotSwapCheckRunsTheCommand) {
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const CliRun run = Watch({"--exec", "notify-admin", "--interval", "2"}, 5000, 1000, [this] { Emu("pull 1 2"); });
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string state, removed, degrade;
  std::getline(lines, state);
  std::getline(lines, removed);
  std::getline(lines, degrade);
  EXPECT_EQ(removed,
            "2016-01-01T00:00:01+00:00  disk-removed  enclosure 1 (SN MIR0001)  disk 2 (absent)  "
            "DUOMARK    (SN: 0xMIR0001)  Attention! Hot Swap.")
      << run.out;
  EXPECT_NE(degrade.find("degrade  enclosure 1 (SN MIR0001)  disk 2 (absent)"), std::string::npos) << run.out;

  ASSERT_EQ(runner.calls.size(), 3u);
  EXPECT_EQ(runner.calls[0].env.at("DUOMARK_EVENT"), "state");
  EXPECT_EQ(runner.calls[0].env.at("DUOMARK_STATE"), "ok");
  EXPECT_EQ(runner.calls[1].command, "notify-admin");
  const auto& env = runner.calls[1].env;
  EXPECT_EQ(env.at("DUOMARK_EVENT"), "disk-removed");
  EXPECT_EQ(env.at("DUOMARK_ENCLOSURE"), "1");
  EXPECT_EQ(env.at("DUOMARK_DISK"), "2");
  EXPECT_EQ(env.at("DUOMARK_PRESENT"), "0");
  EXPECT_EQ(env.at("DUOMARK_SERIAL"), "MIR0001");
  EXPECT_EQ(env.at("DUOMARK_MESSAGE"), "Attention! Hot Swap.");
  EXPECT_EQ(env.at("DUOMARK_TIME"), "2016-01-01T00:00:01+00:00");
  EXPECT_EQ(runner.calls[2].env.at("DUOMARK_EVENT"), "degrade");
  // The hot-swap handling stamped the survivor and forgot its partner.
  const Sector survivor = ConfigSector(1, 1);
  EXPECT_EQ(StampOf(survivor), "20160101000001");
  EXPECT_EQ(survivor[sector::kPartnerSerial], 0);
}

TEST_F(WatchCommand, FinishedRebuildIsReportedAndCleared) {
  MakeDisk2Stale(1);
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  Emu("set 1 --rebuild-rate 400000000");
  start_ = clock.NowMs();
  const CliRun run = Watch({"--json"}, 20000, 0, [] {});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  ASSERT_EQ(Changes(events), (std::vector<std::string>{"rebuild-finished MIR0001", "recovered MIR0001"})) << run.out;
  EXPECT_EQ(events[1]["message"], "Rebuild Finished!");
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildState], 0);
  const nlohmann::ordered_json status = RunJson({"status", "1", "--json"});
  EXPECT_EQ(status["rebuilding"], false);
  EXPECT_EQ(status["degraded"], false);
}

// One failed progress query ended the following: after "rebuild-error" nothing more was
// told of that enclosure, neither the rebuild's end nor a disk pulled. It is told once,
// however many queries fail, and the polls go on.
TEST_F(WatchCommand, AFailedProgressQueryDoesNotEndTheFollowing) {
  const struct {
    const char* what;
    const char* rate;   // sectors per second
    const char* fault;  // the progress queries that fail
    std::int64_t pullAtMs;  // 0: none
    std::vector<std::string> changes;
  } cases[] = {
      {"one failed query, and the rebuild ends", "400000000", "--times 1", 0,
       {"rebuild-error MIR0001", "rebuild-finished MIR0001", "recovered MIR0001"}},
      {"every query fails, and a disk is pulled", "0", "--times 100", 30000,
       {"rebuild-error MIR0001", "rebuild-error MIR0001 2", "disk-removed MIR0001 2", "degrade MIR0001 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stopRequested = [] { return false; };  // the last case's watch is over
    Emu("init");
    AddEnclosure("MIR0001");
    RunOk({"create", "1", "raid1", "--yes"});
    MakeDisk2Stale(1);
    Emu("set 1 --rebuild-rate 0");
    RunOk({"rebuild", "1", "--from", "1", "--yes"});
    Emu(std::string("set 1 --rebuild-rate ") + c.rate);
    Emu(std::string("fail 1 progress ") + c.fault);
    start_ = clock.NowMs();
    const CliRun run = Watch({"--json"}, 60000, c.pullAtMs, [&] {
      if (c.pullAtMs > 0) Emu("pull 1 2");
    });
    ASSERT_EQ(run.code, 0) << run.err;
    const auto events = JsonLines(run.out);
    EXPECT_EQ(Changes(events), c.changes) << run.out;
    ASSERT_GE(events.size(), 2u) << run.out;
    EXPECT_EQ(events[1]["message"], "Error");
  }
}

// The emulator tells a pulled disk and its return at once; the first look after them,
// 2 s later, saw the disk where it was, and watch said nothing.
TEST_F(WatchCommand, ADiskPulledAndPutBackBetweenTwoLooksIsToldBothWays) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  const CliRun run = WatchWithEvents({"--json"}, 10000, {{1000, [this] {
                                                           Emu("pull 1 2");
                                                           Emu("insert 1 2");
                                                         }}});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  ASSERT_EQ(Changes(events), (std::vector<std::string>{"disk-removed MIR0001 2", "disk-inserted MIR0001 2"}))
      << run.out;
  EXPECT_EQ(events[1]["present"], false);
  EXPECT_EQ(events[2]["present"], true);
}

// The poll's last percentage was kept from the first rebuild: a second one, still at 0 %,
// was taken as finished at its first poll, and its source's rebuild state was cleared
// while the enclosure was still copying.
TEST_F(WatchCommand, ASecondRebuildIsFollowedFromItsStart) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  MakeDisk2Stale(1);
  Emu("set 1 --rebuild-rate 0");
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  start_ = clock.NowMs();
  const CliRun run = WatchWithEvents(
      {"--json"}, 80000,
      {{1000, [this] { Emu("set 1 --rebuild-rate 400000000"); }},
       // Degraded again: disk 2 goes and comes back while disk 1 is shown alone.
       {20000, [this] { Emu("pull 1 2"); }},
       {25000, [this] { Emu("insert 1 2"); }},
       {30000, [this] {
          Emu("set 1 --rebuild-rate 0");
          EXPECT_EQ(Run({"rebuild", "1", "--from", "1", "--yes", "--no-wait"}).code, 0);
        }},
       // The enclosure is back from its restart (the control tool lets the firmware see
       // the time); the arrival brings the discovery that starts following the rebuild.
       {35000, [this] { Emu("show"); }}});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  const auto kinds = Kinds(events);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "rebuild-finished"), 1) << run.out;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "rebuild-started"), 1) << run.out;
  EXPECT_EQ(kinds.back(), "rebuild-started") << run.out;
  // The second rebuild is still being copied, its state untouched.
  const nlohmann::ordered_json status = RunJson({"status", "1", "--json", "--read-only"});
  EXPECT_EQ(status["rebuilding"], true) << run.out;
  EXPECT_NE(ConfigSector(1, 1)[sector::kRebuildState], 0);
}

// The hot-swap watch is off while a rebuild runs, and a pulled member left the progress
// answer at 0 of 0: nothing was reported. The rebuild now ends as an error naming the disk.
TEST_F(WatchCommand, APulledDiskEndsAFollowedRebuild) {
  MakeDisk2Stale(1);
  Emu("set 1 --rebuild-rate 0");
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  start_ = clock.NowMs();
  const CliRun run = Watch({"--json"}, 40000, 5000, [this] { Emu("pull 1 2"); });
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  ASSERT_EQ(Changes(events), (std::vector<std::string>{"rebuild-error MIR0001 2", "disk-removed MIR0001 2",
                                                       "degrade MIR0001 2"}))
      << run.out;
  EXPECT_EQ(events[1]["present"], false);
  EXPECT_EQ(events[2]["message"], "Attention! Hot Swap.");
  // The survivor lost the rebuild mark, so the rebuild does not go on unseen.
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildMark], 0);
}

TEST(WatchChanges, WhatChangedIsToldInOrder) {
  const Texts texts;
  EnclosureFacts healthy;
  healthy.serial = "S1";
  healthy.number = 1;
  healthy.attached = true;
  healthy.present = {true, true};
  healthy.mode = kModeRaid1;
  healthy.state = "ok";
  const auto kinds = [&](const std::optional<EnclosureFacts>& before, const std::optional<EnclosureFacts>& after) {
    std::vector<std::string> out;
    for (const WatchEvent& e : ChangesOf(before, after, texts, false)) out.push_back(e.kind);
    return out;
  };
  EnclosureFacts degraded = healthy;
  degraded.present = {true, false};
  degraded.degraded = true;
  degraded.degradedDisk = 1;
  EnclosureFacts broken = healthy;
  broken.mode = kModeRaid0;
  broken.present = {false, true};
  broken.broken = true;
  EnclosureFacts gone = healthy;
  gone.attached = false;
  EnclosureFacts rebuilding = healthy;
  rebuilding.rebuilding = true;

  EXPECT_EQ(kinds(healthy, healthy), std::vector<std::string>{});
  EXPECT_EQ(kinds(std::nullopt, healthy), std::vector<std::string>{"arrival"});
  EXPECT_EQ(kinds(healthy, std::nullopt), std::vector<std::string>{"removal"});
  EXPECT_EQ(kinds(gone, std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(kinds(gone, degraded), (std::vector<std::string>{"arrival", "disk-removed", "degrade"}));
  EXPECT_EQ(kinds(healthy, degraded), (std::vector<std::string>{"disk-removed", "degrade"}));
  EXPECT_EQ(kinds(degraded, degraded), std::vector<std::string>{});
  EXPECT_EQ(kinds(degraded, healthy), (std::vector<std::string>{"disk-inserted", "recovered"}));
  EXPECT_EQ(kinds(healthy, broken), (std::vector<std::string>{"disk-removed", "mode-changed", "broken"}));
  EXPECT_EQ(kinds(broken, healthy), (std::vector<std::string>{"disk-inserted", "mode-changed", "recovered"}));
  EXPECT_EQ(kinds(healthy, rebuilding), std::vector<std::string>{"rebuild-started"});
  EXPECT_EQ(kinds(rebuilding, healthy), std::vector<std::string>{"rebuild-finished"});
  // What the device-change events said in between: each change told once, in order.
  const auto heard = [&](const EnclosureFacts& before, const EnclosureFacts& after, std::vector<bool> disk2) {
    std::vector<std::string> out;
    for (const WatchEvent& e : ChangesOf(before, after, texts, false, {std::vector<bool>{}, disk2}))
      out.push_back(e.kind + (e.present == true ? " in" : e.present == false ? " out" : ""));
    return out;
  };
  EXPECT_EQ(heard(healthy, healthy, {false, true}), (std::vector<std::string>{"disk-removed out", "disk-inserted in"}));
  EXPECT_EQ(heard(healthy, healthy, {false, true, false, true}),
            (std::vector<std::string>{"disk-removed out", "disk-inserted in", "disk-removed out", "disk-inserted in"}));
  EXPECT_EQ(heard(healthy, degraded, {false}), (std::vector<std::string>{"disk-removed out", "degrade out"}));
  // A removal heard after the look that showed it is not told again.
  EXPECT_EQ(heard(degraded, healthy, {false, true}), (std::vector<std::string>{"disk-inserted in", "recovered"}));
  const auto baseline = ChangesOf(std::nullopt, degraded, texts, true);
  ASSERT_EQ(baseline.size(), 1u);
  EXPECT_EQ(baseline[0].kind, "state");
  // Every event names its disk with whether it is there.
  for (const WatchEvent& e : ChangesOf(healthy, degraded, texts, false)) {
    EXPECT_EQ(e.disk, 2) << e.kind;
    EXPECT_EQ(e.present, false) << e.kind;
  }
}

}  // namespace
}  // namespace duomark::cli::test
