// watch against the emulated enclosures: the device-change path, the hot-swap timer,
// the rebuild poll and the --exec command's environment.
#include "tests/cli/CliFixture.h"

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

TEST_F(WatchCommand, PulledDiskSeenThroughTheDeviceChange) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  openEvents = [this]() -> std::unique_ptr<DeviceEventSource> {
    auto events = std::make_unique<ClockedEvents>(Dir(), clock);
    EXPECT_TRUE(events->Opened());
    return events;
  };
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const CliRun run = Watch({"--json"}, 5000, 1000, [this] { Emu("pull 1 2"); });
  ASSERT_EQ(run.code, 0) << run.err;
  const auto events = JsonLines(run.out);
  // The removal arms a discovery 200 ms later; its status update warns of the degrade.
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"removal", "degrade"})) << run.out;
  std::vector<std::string> keys;
  for (const auto& item : events[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"event", "time", "enclosure", "device", "label", "serial", "disk",
                                            "present", "message"}));
  EXPECT_EQ(events[0]["enclosure"], 1);
  EXPECT_EQ(events[0]["disk"], 2);
  EXPECT_EQ(events[0]["serial"], "MIR0001");
  EXPECT_EQ(events[1]["message"], "Attention! RAID 1 Degrade Mode!");
  EXPECT_EQ(events[1]["time"], "2016-01-01T00:00:01");
  // The survivor carries the new stamp, as after the window's status update.
  EXPECT_EQ(StampOf(ConfigSector(1, 1)), "20160101000001");
}

TEST_F(WatchCommand, DeviceTextReachesEventLinesEscapedAndJsonWhole) {
  // Enclosure 2 is a mirror without its disk 2: the first look reports it degraded.
  const std::string n = std::to_string(AddHostileEnclosure());
  RunOk({"create", n, "raid1", "--yes"});
  Emu("pull " + n + " 2");
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  start_ = clock.NowMs();
  const CliRun text = Watch({}, 1000, 0, [] {});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "2016-01-01T00:00:01  degrade  enclosure 2  " + std::string(kHostileLabelText) +
                          "  Attention! RAID 1 Degrade Mode!\n");

  start_ = clock.NowMs();
  const CliRun json = Watch({"--json"}, 1000, 0, [] {});
  ASSERT_EQ(json.code, 0) << json.err;
  const auto events = JsonLines(json.out);
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"degrade"})) << json.out;
  EXPECT_EQ(events[0]["label"], "\x1b]0;OWNED\x07\xEF\xBF\xBD    (SN: 0xX\nREBUILD-FINISHED)");
  EXPECT_EQ(events[0]["serial"], "X\nrebuild-finished");
}

TEST_F(WatchCommand, AForgedDatagramCannotForgeALine) {
#ifdef _WIN32
  GTEST_SKIP() << "the emulated enclosures have no event channel on Windows";
#endif
  openEvents = [this]() -> std::unique_ptr<DeviceEventSource> {
    auto events = std::make_unique<ClockedEvents>(Dir(), clock);
    EXPECT_TRUE(events->Opened());
    return events;
  };
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const std::string forged = "usb\\vid_0bad&pid_0bad\\Z\n2016-01-01T00:00:01  rebuild-finished\x1b[2J";
  const CliRun run = Watch({}, 1000, 500, [&] {
    emu::BroadcastDiskEvent(Dir(), {emu::DiskEvent::Kind::Arrival, forged, -1});
  });
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "2016-01-01T00:00:01  arrival  usb\\vid_0bad&pid_0bad\\Z\\x0a2016-01-01T00:00:01  rebuild-finished"
            "\\x1b[2J\n");
}

TEST_F(WatchCommand, PulledDiskSeenByTheHotSwapCheckRunsTheCommand) {
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const CliRun run = Watch({"--exec", "notify-admin", "--interval", "2"}, 5000, 1000, [this] { Emu("pull 1 2"); });
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string hotSwap;
  std::string degrade;
  std::getline(lines, hotSwap);
  std::getline(lines, degrade);
  EXPECT_EQ(hotSwap,
            "2016-01-01T00:00:01  hot-swap  enclosure 1  disk 2 (absent)  DUOMARK    (SN: 0xMIR0001)  "
            "Attention! Hot Swap.")
      << run.out;
  EXPECT_NE(degrade.find("degrade  enclosure 1"), std::string::npos) << run.out;

  ASSERT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(runner.calls[0].command, "notify-admin");
  const auto& env = runner.calls[0].env;
  EXPECT_EQ(env.at("DUOMARK_EVENT"), "hot-swap");
  EXPECT_EQ(env.at("DUOMARK_ENCLOSURE"), "1");
  EXPECT_EQ(env.at("DUOMARK_DISK"), "2");
  EXPECT_EQ(env.at("DUOMARK_PRESENT"), "0");
  EXPECT_EQ(env.at("DUOMARK_SERIAL"), "MIR0001");
  EXPECT_EQ(env.at("DUOMARK_MESSAGE"), "Attention! Hot Swap.");
  EXPECT_EQ(runner.calls[1].env.at("DUOMARK_EVENT"), "degrade");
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
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"rebuild-finished"})) << run.out;
  EXPECT_EQ(events[0]["message"], "Rebuild Finished!");
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildState], 0);
  const nlohmann::ordered_json status = RunJson({"status", "1", "--json"});
  EXPECT_EQ(status["rebuilding"], false);
  EXPECT_EQ(status["degraded"], false);
}

TEST_F(WatchCommand, FailedProgressPollEndsPolling) {
  MakeDisk2Stale(1);
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  Emu("fail 1 progress --times 100");
  start_ = clock.NowMs();
  const CliRun run = Watch({"--json"}, 40000, 0, [] {});
  ASSERT_EQ(run.code, 0) << run.err;
  // One failed poll shows "Error" and ends polling; nothing polls again.
  const auto events = JsonLines(run.out);
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"rebuild-error"})) << run.out;
  EXPECT_EQ(events[0]["message"], "Error");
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
  EXPECT_EQ(kinds.back(), "arrival") << run.out;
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
  ASSERT_GE(events.size(), 2u) << run.out;
  EXPECT_EQ(events[0]["event"], "rebuild-error") << run.out;
  EXPECT_EQ(events[0]["disk"], 2);
  EXPECT_EQ(events[0]["present"], false);
  EXPECT_EQ(events[1]["event"], "hot-swap") << run.out;
  // The survivor lost the rebuild mark, so the rebuild does not go on unseen.
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildMark], 0);
}

}  // namespace
}  // namespace duomark::cli::test
