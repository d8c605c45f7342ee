// Load on the emulated enclosures: a full device table and one more, and a rebuild
// followed while its disks are pulled and put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bridge/Commands.h"
#include "emulator/ConfigSector.h"
#include "emulator/Control.h"
#include "emulator/Firmware.h"
#include "model/Identifiers.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"
#include "protocol/AtaIdentity.h"
#include "protocol/RaidInfoSector.h"
#include "protocol/TimeStamp.h"
#include "session/Session.h"
#include "tests/reliability/EmulatorHarness.h"
#include "tests/support/ScriptedQuestions.h"

namespace duomark::reliability {
namespace {

bool IsFlag(std::int32_t value) { return value == 0 || value == 1; }

// What must hold for any record a discovery and the status update leave behind.
void ExpectConsistent(const DeviceRecord& r) {
  EXPECT_LT(strnlen(r.DevicePath, kDevicePathSize), static_cast<std::size_t>(kDevicePathSize));
  EXPECT_EQ(r.DiskCount, r.Ports[0].Present + r.Ports[1].Present);
  int valid = 0;
  for (const RaidInfoSector& s : r.Sectors) {
    if (!s.Valid()) continue;
    ++valid;
    EXPECT_EQ(std::memcmp(s.bytes, "KV", 2), 0);
  }
  EXPECT_EQ(r.ValidSectorCount, valid);
  EXPECT_TRUE(IsFlag(r.ModeMismatch) && IsFlag(r.MemberMismatch) && IsFlag(r.StampMismatch));
  EXPECT_TRUE(IsFlag(r.Degraded) && IsFlag(r.Broken) && IsFlag(r.RebuildActive));
  if (r.RebuildActive) {
    EXPECT_TRUE(r.ValidSectorCount >= 2 && !r.MemberMismatch);
  }
}

// Every record in the table, and nothing beyond it.
void ExpectConsistent(const DeviceTable& table) {
  ASSERT_GE(table.DeviceCount, 0);
  ASSERT_LE(table.DeviceCount, kMaxDevices);
  for (int t = 0; t < table.DeviceCount; ++t) {
    SCOPED_TRACE("record " + std::to_string(t));
    ExpectConsistent(table.Record(t));
  }
  for (int t = table.DeviceCount; t < kMaxDevices; ++t)
    ASSERT_EQ(table.Record(t).DevicePath[0], 0) << "record " << t << " outside the table";
}

// Every enclosure the session lists.
void ExpectConsistent(const Session& session) {
  ASSERT_LE(session.Enclosures().size(), static_cast<std::size_t>(kMaxDevices));
  for (const Enclosure& enclosure : session.Enclosures()) {
    SCOPED_TRACE("enclosure " + std::to_string(enclosure.number));
    const std::optional<DeviceRecord> record = session.RecordOf(enclosure.key);
    ASSERT_TRUE(record.has_value());
    ExpectConsistent(*record);
  }
}

// ---- A full table ----

enum class Shape { Mirror, Stripe, Jbod, LoneDisk };
Shape ShapeOf(int i) { return static_cast<Shape>(i % 4); }
constexpr std::uint64_t kLoadDiskSectors = 2048;

std::string LoadSerial(int i) { return "LOAD" + std::to_string(1000 + i); }

// 257 enclosures, made in one session of the state folder rather than 257 runs of
// the control tool. Their configuration sectors are written as the program writes them.
void MakeEnclosures(const std::string& dir, int count) {
  emu::StateStore store(dir);
  std::vector<emu::DiskEvent> events;
  emu::StoreSession session(store, emu::StateStore::WhenMissing::CreateEmpty);
  ASSERT_TRUE(session.Ok()) << session.Error();
  emu::Firmware firmware(store, events);
  emu::Control control(store, firmware);
  for (int i = 0; i < count; ++i) {
    int number = 0;
    emu::EnclosureOptions box;
    box.name = "Load Box";
    box.serial = LoadSerial(i);
    ASSERT_TRUE(control.AddEnclosure(box, number).Ok());
    const emu::MemberIdentity ids[2] = {{"ALPHA " + std::to_string(i), "A" + std::to_string(i)},
                                        {"BETA " + std::to_string(i), "B" + std::to_string(i)}};
    for (int disk = 1; disk <= 2; ++disk) {
      emu::DiskOptions options;
      options.sectors = kLoadDiskSectors;
      options.model = ids[disk - 1].model;
      options.serial = ids[disk - 1].serial;
      ASSERT_TRUE(control.AddDisk(number, disk, options).Ok());
    }
    emu::Enclosure& e = store.State().enclosures.back();
    const Shape shape = ShapeOf(i);
    if (shape == Shape::LoneDisk) {
      ASSERT_TRUE(control.Pull(number, 2).Ok());
      continue;
    }
    const int mode = shape == Shape::Mirror ? kModeRaid1 : shape == Shape::Stripe ? kModeRaid0 : kModeJbod;
    const std::uint64_t member = kLoadDiskSectors - 16;
    const std::uint64_t size = shape == Shape::Mirror ? member : shape == Shape::Stripe ? 2 * member : 0;
    for (int p = 0; p < 2; ++p) {
      const auto partner = mode == kModeJbod ? std::nullopt : std::optional(ids[1 - p]);
      const emu::SectorBytes bytes = emu::BuildConfigSector(mode, p, false, size, partner, "20160303040506");
      ASSERT_TRUE(firmware.WriteMember(e, p, *firmware.ConfigLba(e, p), 1, bytes.data()));
    }
    firmware.PowerOn(e);
  }
}

TEST(Load, FullTableIsDiscoveredAndThe257thIsLeftOut) {
  ASSERT_NE(BoundLibrary(), nullptr);
  emu::test::TempFolder folder;
  emu::test::SetFakeClock(folder.Path(), kStartMs);
  ::setenv("DUOMARK_EMU_DIR", folder.Path().c_str(), 1);
  MakeEnclosures(folder.Path(), kMaxDevices + 1);
  const nlohmann::json listed = emu::test::Show(folder.Path())["enclosures"];
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kMaxDevices + 1));
  const std::string last = listed[kMaxDevices]["identifier"];

  auto table = MakeDeviceTable();
  DiscoveryResult result;
  std::vector<Step> steps;
  {
    CallTap tap(folder.Path(), {0, 0});
    result = RunDiscovery(*table, Texts{});
    steps = tap.Steps();
  }
  ExpectConsistent(*table);
  EXPECT_EQ(table->IdListCount, kMaxDevices);
  ASSERT_EQ(table->DeviceCount, kMaxDevices);
  ASSERT_EQ(result.labels.size(), static_cast<std::size_t>(kMaxDevices));
  for (int t = 0; t < kMaxDevices; ++t) {
    const DeviceRecord& r = table->Record(t);
    SCOPED_TRACE("enclosure " + std::to_string(t + 1));
    EXPECT_EQ(std::string(r.DevicePath), listed[t]["identifier"].get<std::string>());
    EXPECT_EQ(std::string(r.SerialText), LoadSerial(t));
    EXPECT_EQ(result.labels[t], "LOAD BOX    (SN: 0x" + LoadSerial(t) + ")");
    const Shape shape = ShapeOf(t);
    EXPECT_EQ(r.DiskCount, shape == Shape::LoneDisk ? 1 : 2);
    EXPECT_EQ(r.Mode, shape == Shape::Mirror ? kModeRaid1 : shape == Shape::Stripe ? kModeRaid0 : kModeJbod);
    EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch + r.Degraded + r.Broken, 0);
    char model[kModelSize + 1];
    AtaStringToText(r.DiskModel[0].data(), model, kModelSize);
    EXPECT_EQ(std::string(model), "ALPHA " + std::to_string(t));
  }
  for (const Step& s : steps) {
    EXPECT_NE(s.device, last) << "a call went to the 257th: " << Describe(s);
  }

  // Every enclosure shows; the 257th has no status.
  {
    testing::ScriptedQuestions questions;
    Session session(Texts{}, questions);
    const std::vector<Enclosure> kept = session.Refresh();
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kMaxDevices));
    for (const Enclosure& enclosure : kept) ASSERT_TRUE(session.Settle(enclosure.key, {}, Writes::None));
    EXPECT_FALSE(session.Settle(EnclosureKey(last), {}, Writes::None)) << "outside the table";
    EXPECT_TRUE(questions.asked.empty());
  }

  // With the first one gone the 257th takes the last place.
  emu::test::EmuOk(folder.Path(), "unplug 1");
  RunDiscovery(*table, Texts{});
  ExpectConsistent(*table);
  ASSERT_EQ(table->DeviceCount, kMaxDevices);
  EXPECT_EQ(std::string(table->Record(0).DevicePath), listed[1]["identifier"].get<std::string>());
  EXPECT_EQ(std::string(table->Record(kMaxDevices - 1).DevicePath), last);
}

// ---- A rebuild while disks come and go ----

// The window's part in a rebuild, as plain steps in the window's order over the
// session: a discovery with its status update (which may start polling and poll at
// once), the progress poll (whose end runs a discovery), and the hot-swap check (whose
// change runs one too). Device changes arm a deferred discovery.
class WindowModel {
 public:
  explicit WindowModel(EnclosureFolder& folder) : folder_(folder) {}

  Session& Window() { return session_; }
  const Session& Window() const { return session_; }
  const std::string& Key() const { return key_; }
  // The enclosure's record as the session holds it; null while it is not attached.
  std::optional<DeviceRecord> Held() const { return session_.RecordOf(key_); }
  int Finishes() const { return finishes_; }
  int Refreshes() const { return refreshes_; }

  void DeviceChange(bool arrival) { refreshAt_ = now_ + (arrival ? 2000 : 200); }

  // One second of the window's time.
  void Tick() {
    now_ += 1000;
    folder_.Advance(1000);
    if (refreshAt_ && *refreshAt_ <= now_) {
      refreshAt_.reset();
      Refresh();
    }
    if (polling_ && now_ >= nextPollAt_) Poll();
    if (watching_ && now_ >= nextWatchAt_) Watch();
  }

  // A poll now, as the polling timer would make it.
  void PollNow() {
    if (polling_) Poll();
  }
  bool Polling() const { return polling_; }
  int LastPercent() const {
    const std::optional<RebuildPollState> state = session_.PollState(key_);
    return state && state->LastRebuildPercent >= 0 ? state->LastRebuildPercent : lastPercent_;
  }

  void Refresh() {
    session_.Refresh();
    Discovered();
  }

 private:
  // What follows every discovery: the status update, which may start polling and poll at once.
  void Discovered() {
    ASSERT_LT(++depth_, 8) << "discovery and the first poll call each other without end";
    ++refreshes_;
    polling_ = watching_ = false;
    const std::vector<Enclosure> listed = session_.Enclosures();
    key_ = listed.empty() ? std::string() : listed[0].key;
    if (const auto state = session_.Settle(key_)) {
      watching_ = state->display.watchHotSwap;
      nextWatchAt_ = now_ + kHotSwapIntervalMs;
      if (state->display.rebuilding) {
        polling_ = true;
        Poll();
      }
    }
    --depth_;
  }

  void Poll() {
    const PollOutcome outcome = session_.Poll(key_);
    const std::optional<RebuildPollState> state = session_.PollState(key_);
    nextPollAt_ = now_ + (state ? state->IntervalMs : kPollIntervalStartMs);
    if (outcome.poll.percent) lastPercent_ = *outcome.poll.percent;
    if (outcome.poll.Ended()) polling_ = false;
    if (outcome.poll.finished) ++finishes_;
    if (outcome.refreshed) Discovered();
  }

  void Watch() {
    nextWatchAt_ = now_ + kHotSwapIntervalMs;
    if (!session_.CheckHotSwap(key_).changed) return;
    watching_ = false;
    Discovered();
  }

  EnclosureFolder& folder_;
  testing::ScriptedQuestions questions_;
  Session session_{Texts{}, questions_};
  std::string key_;
  int lastPercent_ = -1;  // where the last rebuild that ended stood
  std::int64_t now_ = 0;
  std::optional<std::int64_t> refreshAt_;
  bool polling_ = false;
  bool watching_ = false;
  std::int64_t nextPollAt_ = 0;
  std::int64_t nextWatchAt_ = 0;
  int depth_ = 0;
  int finishes_ = 0;
  int refreshes_ = 0;
};

constexpr std::uint64_t kChurnDiskSectors = 4096;
constexpr std::uint64_t kMirrorSectors = kChurnDiskSectors - 16;

TEST(Load, RebuildFollowedWhileDisksArePulledAndInsertedKeepsTableAndSourceWhole) {
  ASSERT_NE(BoundLibrary(), nullptr);
  auto folder = EnclosureFolder::Create(kChurnDiskSectors, kChurnDiskSectors);
  const EnclosureFolder* clock = folder.get();
  SetLocalClock([clock] { return LocalTimeAt(clock->Now()); });
  folder->Use();
  WindowModel window(*folder);

  // A mirror whose disk 2 was replaced, rebuilding slowly from disk 1.
  {
    auto table = Discover();
    ASSERT_TRUE(WriteRaidConfiguration(table->Record(0), kModeRaid1, 0, 0, 0));
    const std::uint64_t lba = ConfigLbas(table->Record(0))[1];
    const Bytes fresh = EnclosureFolder::Pattern(1, lba);
    ASSERT_TRUE(WriteDiskSector(table->Record(0).DevicePath, static_cast<std::uint32_t>(lba), fresh.data(), 512, 1,
                                0, 1));
  }
  // A rebuild takes about a minute.
  folder->Emu("set 1 --rebuild-rate 70");
  window.Refresh();
  const Outcome first = window.Window().RequestRebuild(window.Key(), 0);
  ASSERT_TRUE(first.Ok()) << first.message;
  window.DeviceChange(false);
  window.DeviceChange(true);
  // The request rewrote the record; until the next discovery reads it again it is stale.
  int requestedAt = window.Refreshes();

  const std::string disk1 = folder->ImagePath(0);
  const std::string disk2 = folder->ImagePath(1);
  const Bytes source = ReadFileBytes(disk1);
  const std::uint64_t configLba = kChurnDiskSectors - 1 - sector::kOffsetFromMaxLba;
  // Disk 1 is only read: its user data and everything past it stay as they were.
  const auto expectSourceKept = [&] {
    const Bytes now = ReadFileBytes(disk1);
    ASSERT_EQ(now.size(), source.size());
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + configLba * 512, source.begin())) << "disk 1 data changed";
    const RaidInfoSector* sec = reinterpret_cast<const RaidInfoSector*>(now.data() + configLba * 512);
    EXPECT_EQ(std::memcmp(sec->bytes, "KV", 2), 0) << "disk 1 lost its configuration";
    EXPECT_EQ(sec->RaidMode(), kModeRaid1);
  };

  // First the rebuild runs past 95 %; then disk 2 is pulled and put back between two
  // polls, unseen by the window (polling has the hot-swap watch off). The restarted
  // rebuild reads 0 %, which after 95 % counts as the end: the finish's discovery finds
  // the rebuild going again and polls at once, and that poll must not count as
  // another end.
  const auto copied = [&] { return folder->Enclosure()["rebuild"].value("copiedSectors", std::uint64_t{0}); };
  for (int tick = 0; tick < 300 && copied() < kMirrorSectors * 96 / 100; ++tick) window.Tick();
  ASSERT_TRUE(window.Polling());
  window.PollNow();
  ASSERT_GE(window.LastPercent(), 95);
  folder->Emu("pull 1 2");
  folder->Emu("insert 1 2");
  const int finishesBefore = window.Finishes();
  window.PollNow();
  EXPECT_EQ(window.Finishes(), finishesBefore + 1);
  EXPECT_TRUE(window.Polling()) << "the restarted rebuild is followed again";
  ASSERT_NO_FATAL_FAILURE(ExpectConsistent(window.Window()));
  ASSERT_NO_FATAL_FAILURE(expectSourceKept());

  // For 900 seconds one of the disks is pulled or put back about every 20 seconds;
  // half of these changes reach the window as device events, the others only its
  // hot-swap check. The user asks for the rebuild whenever the window offers it. Then
  // both disks go back and everything is left to settle.
  std::mt19937 random(20160420);
  bool present[2] = {true, true};
  for (int tick = 0; tick < 1800; ++tick) {
    const bool churn = tick < 900;
    if (churn && random() % 20 == 0) {
      const int disk = random() % 3 == 0 ? 0 : 1;
      folder->Emu(std::string(present[disk] ? "pull 1 " : "insert 1 ") + std::to_string(disk + 1));
      present[disk] = !present[disk];
      if (random() % 2 == 0) window.DeviceChange(present[disk]);
    }
    if (tick == 900) {
      for (int disk = 0; disk < 2; ++disk) {
        if (present[disk]) continue;
        folder->Emu("insert 1 " + std::to_string(disk + 1));
        present[disk] = true;
        window.DeviceChange(true);
      }
    }
    window.Tick();
    ASSERT_NO_FATAL_FAILURE(expectSourceKept());
    if (window.Refreshes() == requestedAt) continue;
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(window.Window()));
    const std::optional<DeviceRecord> held = window.Held();
    if (window.Window().Enclosures().size() != 1 || !held || held->RebuildActive) continue;
    if (!churn && held->Mode == kModeRaid1 && !held->Degraded) break;
    // A request that fails (a disk went since the last discovery) is refused with a
    // message; either way the record waits for the next discovery.
    const Outcome request = window.Window().RequestRebuild(window.Key(), 0);
    if (request.kind == OutcomeKind::NotOffered) continue;
    if (request.kind != OutcomeKind::WriteFailed) {
      window.DeviceChange(false);
      window.DeviceChange(true);
    }
    requestedAt = window.Refreshes();
  }
  expectSourceKept();
  ASSERT_EQ(window.Window().Enclosures().size(), 1u);
  ASSERT_TRUE(window.Held().has_value());
  const DeviceRecord r = *window.Held();
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(r.Degraded + r.RebuildActive + r.ModeMismatch + r.MemberMismatch + r.StampMismatch, 0);
  EXPECT_GE(window.Finishes(), 1);
  const Bytes copy = ReadFileBytes(disk2);
  EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + kMirrorSectors * 512, source.begin()))
      << "disk 2 does not hold the mirror";
  SetLocalClock({});
}

}  // namespace
}  // namespace duomark::reliability
