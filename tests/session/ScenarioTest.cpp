// Whole flows of the session on the emulated enclosure, through the real binding of the
// built stand-in library: each test has its own state folder and the emulator's fake clock.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bridge/Commands.h"
#include "model/ApplyRules.h"
#include "model/RebuildRules.h"
#include "protocol/TimeStamp.h"
#include "session/Session.h"
#include "tests/emulator/EmulatorTestSupport.h"
#include "tests/support/BoundLibraryTest.h"
#include "tests/support/LocalTime.h"
#include "tests/support/ScriptedQuestions.h"
#include "tests/support/SectorFields.h"

namespace duomark {
namespace {

using Sector = std::array<std::uint8_t, 512>;
// Every emulated disk has this many 512-byte sectors, and the two constants below are offsets from
// that count, so LBA kDiskSectors - 1 is each disk's last sector.
constexpr std::uint64_t kDiskSectors = 976773168;
// The configuration sector lies 14 sectors before the last LBA; the tests read it straight from
// the disk images to see what the library wrote there.
constexpr std::uint64_t kConfigLba = kDiskSectors - 15;
// The array size that each member's sector must record, 16 sectors short of the disk: 976773168 -
// 16 = 976773152.
constexpr std::uint64_t kMirrorSize = kDiskSectors - 16;
// These are choice indices that Session::Apply takes and that ModeForChoice turns into modes, not
// mode bytes.
constexpr int kRaid0Choice = 0;
constexpr int kRaid1Choice = 1;

// Each byte is seed + 3·i, wrapped to a byte, so seed 1 gives 1, 4, 7, … A different seed per LBA
// lets a check tell which sector landed where.
Sector Pattern(std::uint8_t seed) {
  Sector s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(seed + i * 3);
  return s;
}

class EmulatorScenario : public testing::BoundLibraryTest {
 protected:
  void SetUp() override {
    BoundLibraryTest::SetUp();
    // Nothing below can run once the base fixture's setup has failed fatally.
    if (HasFatalFailure()) return;
    emu::test::SetFakeClock(Dir(), now_);
    Emu("init");
    // Enclosure 1 gets disks at positions 1 and 2. ReadImage uses these 1-based numbers, while
    // WriteDisk and the record use ports 0 and 1.
    Emu("add-enclosure --name Duomark --serial E2E0001");
    Emu("add-disk 1 1 --sectors " + std::to_string(kDiskSectors) + " --model ALPHA500 --serial A0001");
    Emu("add-disk 1 2 --sectors " + std::to_string(kDiskSectors) + " --model BETA500 --serial B0002");
    // AfterWarmBoot advances 2000 ms, which covers the 1500 ms boot delay. The rebuild rate is
    // what lets the rebuild test's 5000 ms step reach about half of the array.
    Emu("set 1 --boot-delay 1500 --rebuild-rate 100000000");
    // Stamps taken under this local clock read 20150607080910, as the first test expects.
    SetLocalClock([] { return testing::ClockAt(2015, 6, 7, 8, 9, 10); });
  }
  // Drops the local clock override so it does not outlast the test.
  void TearDown() override { SetLocalClock({}); }

  const std::string& Dir() const { return folder_.Path(); }
  std::string Emu(const std::string& args) { return emu::test::EmuOk(Dir(), args); }
  // Only the emulator's clock moves here; the local clock used for stamps is set on its own
  // through SetLocalClock.
  void Advance(std::int64_t ms) {
    now_ += ms;
    emu::test::SetFakeClock(Dir(), now_);
  }

  // A discovery; the one enclosure's key.
  void Refresh() {
    // key_ is taken only when exactly one enclosure is listed; an ASSERT in a helper returns from
    // the helper alone.
    const std::vector<Enclosure>& listed = session_.Refresh();
    ASSERT_EQ(listed.size(), 1u);
    key_ = listed[0].key;
  }
  // The record is looked up afresh on each call, so it follows the latest discovery. If none is
  // found, the test fails and an empty record comes back.
  DeviceRecord Record() {
    const std::optional<DeviceRecord> record = session_.RecordOf(key_);
    EXPECT_TRUE(record.has_value());
    return record.value_or(DeviceRecord{});
  }
  StatusSnapshot Show() {
    // Settle runs with its default of writes allowed, so a due stamp may be written during this
    // look.
    auto state = session_.Settle(key_);
    EXPECT_TRUE(state.has_value());
    return state ? state->display : StatusSnapshot{};
  }
  // The enclosure went away with the warm boot; let its boot end and look again.
  void AfterWarmBoot() {
    // 2000 ms passes the 1500 ms boot delay, so the rediscovery can find the enclosure again.
    Advance(2000);
    Refresh();
  }
  // A successful Apply ends with the enclosure restarting, so the helper waits that out and takes
  // key_ from the new listing.
  void Apply(int choice, bool over2TB) {
    const Outcome outcome = session_.Apply(key_, choice, over2TB);
    ASSERT_TRUE(outcome.Ok()) << outcome.message;
    AfterWarmBoot();
  }
  void CreateMirror() {
    Refresh();
    // Cleared so that the expectation below sees only the questions asked by this Apply.
    questions_.asked.clear();
    Apply(kRaid1Choice, false);
    EXPECT_EQ(questions_.asked, std::vector<std::string>{texts_.ConfirmRAIDChange});
    ASSERT_EQ(Record().Mode, kModeRaid1);
  }

  // The emulator prints the image path with a trailing newline, which is trimmed before the file
  // is opened.
  std::string ImagePath(int disk) {
    std::string path = Emu("image 1 " + std::to_string(disk));
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    return path;
  }
  // Reads the disk image file directly, bypassing the library. The sector starts zeroed, so a
  // short read leaves zeros.
  Sector ReadImage(int disk, std::uint64_t lba) {
    Sector s{};
    std::ifstream in(ImagePath(disk), std::ios::binary);
    // The byte offset is lba × 512; for the configuration sector that is kConfigLba × 512.
    in.seekg(static_cast<std::streamoff>(lba * 512));
    in.read(reinterpret_cast<char*>(s.data()), 512);
    return s;
  }
  // Through the library, as an ATA write to that disk of the enclosure.
  void WriteDisk(int port, std::uint32_t lba, const Sector& data) {
    // port is 0-based here, unlike ReadImage's disk number. The Lba48 flag of that port selects
    // the command form for the write.
    ASSERT_TRUE(WriteDiskSector(Record().DevicePath, lba, data.data(), 512, port, Record().Is1394,
                                Record().Ports[port].Lba48));
  }
  // LBAs 0 to 63 of both ports get Pattern(lba + 1), which BootAreaKept compares byte for byte.
  void FillBootAreas() {
    for (int port = 0; port < 2; ++port)
      for (std::uint32_t lba = 0; lba < 64; ++lba) WriteDisk(port, lba, Pattern(static_cast<std::uint8_t>(lba + 1)));
  }
  // disk is the emulator's 1-based number, so disk 1 holds what port 0 wrote.
  bool BootAreaKept(int disk) {
    for (std::uint32_t lba = 0; lba < 64; ++lba)
      if (ReadImage(disk, lba) != Pattern(static_cast<std::uint8_t>(lba + 1))) return false;
    return true;
  }
  // This is true only when all 64 sectors read back as zero, as they do after a wipe.
  bool BootAreaBlank(int disk) {
    for (std::uint32_t lba = 0; lba < 64; ++lba)
      if (ReadImage(disk, lba) != Sector{}) return false;
    return true;
  }

  // Truncating the trace makes the counters below see only the calls made after this point.
  void ClearTrace() { std::ofstream(tracePath_, std::ios::trunc); }
  // Traced pass-through calls whose CDB starts with one of these prefixes.
  int Traced(std::initializer_list<const char*> prefixes) {
    std::ifstream in(tracePath_);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      // Each trace line is one JSON object. A line without "cdb" gives an empty string, which
      // matches no prefix.
      const std::string cdb = nlohmann::json::parse(line).value("cdb", std::string());
      for (const char* prefix : prefixes)
        if (cdb.rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }
  int WarmBootsTraced() { return Traced({"FF 05 40"}); }
  // Sector writes are counted under two prefixes, so either command form counts.
  int SectorWritesTraced() { return Traced({"85 0B", "A1 0A"}); }

  emu::test::TempFolder folder_;
  // Members are initialised in declaration order, so folder_ exists before the environment
  // variables point at it and before tracePath_ is built from its path.
  emu::test::ScopedEnv dirEnv_{"DUOMARK_EMU_DIR", folder_.Path()};
  std::string tracePath_ = folder_.Path() + "/trace.jsonl";
  emu::test::ScopedEnv traceEnv_{"DUOMARK_EMU_TRACE", tracePath_};
  std::int64_t now_ = 1'700'000'000'000;
  Texts texts_;
  testing::ScriptedQuestions questions_;
  // session_ comes after texts_ and questions_ in the declarations, since it is built from them.
  Session session_{texts_, questions_};
  std::string key_;
};

// The members' sectors are crossed: port 0's sector names port 1's disk as its partner, and the
// reverse. Both record the same array size and the stamp from the local clock set in SetUp.
TEST_F(EmulatorScenario, CreatedMirrorComesBackAsRaid1WithCrossedEqualSectors) {
  CreateMirror();
  const DeviceRecord& r = Record();
  EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch + r.Degraded, 0);
  // Either sector count × 512 bytes comes to about 465.8 units of 2^30 bytes, and the test expects
  // that value rounded down, 465.
  EXPECT_EQ(r.ArrayCapacityGB, 465);
  ASSERT_EQ(r.Sectors[0].Valid(), 1);
  ASSERT_EQ(r.Sectors[1].Valid(), 1);
  EXPECT_EQ(std::memcmp(r.Sectors[0].PartnerSerial(), r.DiskSerial[1].data(), kSerialSize), 0);
  EXPECT_EQ(std::memcmp(r.Sectors[1].PartnerSerial(), r.DiskSerial[0].data(), kSerialSize), 0);
  EXPECT_EQ(std::memcmp(r.Sectors[0].PartnerModel(), r.DiskModel[1].data(), kModelSize), 0);
  EXPECT_EQ(r.Sectors[0].ArraySize(), kMirrorSize);
  EXPECT_EQ(r.Sectors[1].ArraySize(), kMirrorSize);
  EXPECT_EQ(testing::StampText(r.Sectors[0].bytes), "20150607080910");
  EXPECT_EQ(testing::StampText(r.Sectors[1].bytes), "20150607080910");
  EXPECT_EQ(Show().array.mode.text, "RAID 1");
}

// from and to are choice indices. kept says whether LBAs 0 to 63 must survive the second change.
struct ChangeCase {
  int from, to;  // mode choices
  bool kept;
};
// gtest prints each parameter through PrintTo, so a failing case is named by its mode change.
void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << RaidModeName(ModeForChoice(c.from)) << " to " << RaidModeName(ModeForChoice(c.to));
}

class ModeChange : public EmulatorScenario, public ::testing::WithParamInterface<ChangeCase> {};

// Both changes are applied with over2TB set. The boot areas are filled between them, so only the
// second change decides what happens to LBAs 0 to 63, while each disk's configuration sector must
// carry the new mode in every case.
TEST_P(ModeChange, OnlyMirrorToJbodKeepsTheBootArea) {
  const ChangeCase c = GetParam();
  Refresh();
  Apply(c.from, true);
  FillBootAreas();
  Apply(c.to, true);
  const int mode = ModeForChoice(c.to);
  for (int disk = 1; disk <= 2; ++disk) {
    EXPECT_EQ(BootAreaKept(disk), c.kept) << disk;
    EXPECT_EQ(BootAreaBlank(disk), !c.kept) << disk;
    EXPECT_EQ(ReadImage(disk, kConfigLba)[sector::kRaidMode], mode) << disk;
  }
  EXPECT_EQ(Record().Mode, mode);
}

// Only RAID 1 to JBOD keeps the data. Re-applying the same mode, or leaving a stripe, wipes the
// boot areas.
INSTANTIATE_TEST_SUITE_P(Changes, ModeChange,
                         ::testing::Values(ChangeCase{kRaid1Choice, kJbodChoice, true},
                                           ChangeCase{kRaid1Choice, kRaid1Choice, false},
                                           ChangeCase{kJbodChoice, kJbodChoice, false},
                                           ChangeCase{kRaid0Choice, kJbodChoice, false}));

TEST_F(EmulatorScenario, DeletingAHealthyMirrorKeepsLba0AndWarmBootsOnce) {
  CreateMirror();
  // A healthy mirror does not offer to include the MBR, which matters for the LBA 0 check below.
  ASSERT_FALSE(Show().allowed.includeMbr);
  // Both ports get the same LBA 0, so the check after deletion expects one pattern on both images.
  for (int port = 0; port < 2; ++port) WriteDisk(port, 0, Pattern(0x40));
  // The trace is cleared so that only the warm boots of the deletion are counted.
  ClearTrace();
  const Outcome outcome = session_.DeleteArray(key_);
  ASSERT_TRUE(outcome.Ok()) << outcome.message;
  EXPECT_EQ(WarmBootsTraced(), 1);
  for (int disk = 1; disk <= 2; ++disk) {
    EXPECT_EQ(ReadImage(disk, 0), Pattern(0x40)) << disk;
    EXPECT_EQ(ReadImage(disk, kConfigLba), Sector{}) << disk;
  }
  AfterWarmBoot();
  EXPECT_EQ(Record().Mode, kModeJbod);
  EXPECT_EQ(Record().ValidSectorCount, 0);
}

TEST_F(EmulatorScenario, RebuildFromDisk2RunsToAHealthyMirrorWithIdenticalData) {
  CreateMirror();
  // Disk 1 loses its configuration: the mirror is degraded and disk 2 is the one to trust.
  const Sector blank{};
  // The blank sector is written at port 0's DiskMaxLba[0]. That leaves port 1's sector as the only
  // valid one, so disk 2 becomes the source.
  ASSERT_TRUE(WriteRaidInfoSector(Record().DevicePath, blank.data(), 512, Record().DiskMaxLba[0], 0, Record().Is1394,
                                  Record().Ports[0].Lba48));
  // The session sees the change before it restarts the bridge to take it up.
  Refresh();
  ASSERT_TRUE(session_.WarmBoot(key_).Ok());
  AfterWarmBoot();
  // The two ports get different data at LBA 5000. After the rebuild, both images must hold port
  // 1's 0x21, which shows the copy ran from disk 2 onto disk 1.
  WriteDisk(1, 5000, Pattern(0x21));
  WriteDisk(0, 5000, Pattern(0x99));
  const StatusSnapshot degraded = Show();
  ASSERT_TRUE(degraded.degradeWarning);
  // CanRebuildFrom takes a port, so port 1 (disk 2) may be the source and port 0 may not. The
  // offered directions below agree with this.
  ASSERT_TRUE(CanRebuildFrom(Record(), 1));
  ASSERT_FALSE(CanRebuildFrom(Record(), 0));
  ASSERT_TRUE(degraded.allowed.rebuild.has_value());
  EXPECT_TRUE(degraded.allowed.rebuild->bToA);
  EXPECT_FALSE(degraded.allowed.rebuild->aToB);

  questions_.asked.clear();
  // The request asks exactly one question and ends with the enclosure restarting, which
  // AfterWarmBoot waits out.
  const Outcome request = session_.RequestRebuild(key_, 1);
  ASSERT_TRUE(request.Ok()) << request.message;
  EXPECT_EQ(questions_.asked, std::vector<std::string>{texts_.BtoAMsg});
  AfterWarmBoot();
  ASSERT_EQ(Record().RebuildActive, 1);
  EXPECT_EQ(Record().RebuildSourcePort, 1);
  const StatusSnapshot rebuilding = Show();
  EXPECT_TRUE(rebuilding.rebuilding);
  EXPECT_EQ(rebuilding.array.mode.text, "RAID 1(Rebuilding)");

  Advance(5000);  // half of the array at this rate
  PollOutcome step = session_.Poll(key_);
  ASSERT_FALSE(step.poll.failed);
  EXPECT_FALSE(step.poll.finished);
  EXPECT_FALSE(step.refreshed);
  ASSERT_TRUE(step.poll.percent.has_value());
  EXPECT_GT(*step.poll.percent, 0);
  EXPECT_LT(*step.poll.percent, 100);
  // While the rebuild runs, the next poll is due in 15000 ms, which is exactly what the test
  // advances next.
  EXPECT_EQ(step.poll.nextIntervalMs, 15000);

  // 5000 + 15000 ms at the configured rate covers the whole array, so this poll sees the end and
  // rediscovers.
  Advance(15000);
  ClearTrace();
  step = session_.Poll(key_);
  ASSERT_TRUE(step.poll.finished);
  EXPECT_TRUE(step.refreshed);
  EXPECT_EQ(SectorWritesTraced(), 2) << "each member's sector written back without its rebuild state";
  EXPECT_FALSE(session_.PollState(key_).has_value()) << "the next rebuild is followed from its start";

  const DeviceRecord& r = Record();
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(r.RebuildActive, 0);
  EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch + r.Degraded, 0);
  // After completion, the 4 rebuild-mark bytes are zero in both members' sectors.
  for (int port = 0; port < 2; ++port) EXPECT_TRUE(testing::AllZero(r.Sectors[port].bytes + sector::kRebuildMark, 4)) << port;
  EXPECT_EQ(ReadImage(1, 5000), Pattern(0x21));
  EXPECT_EQ(ReadImage(2, 5000), Pattern(0x21));
  EXPECT_EQ(Show().array.mode.text, "RAID 1");
}

TEST_F(EmulatorScenario, PulledSecondDiskIsSeenAndTheSurvivorStamped) {
  CreateMirror();
  ASSERT_TRUE(Show().watchHotSwap);
  // Pulls enclosure 1's disk 2, which is port 1 in the record.
  Emu("pull 1 2");
  // The clock moves after the pull, so the survivor's new stamp can be told apart from the 2015
  // creation stamp.
  SetLocalClock([] { return testing::ClockAt(2016, 1, 1, 0, 0, 1); });

  const HotSwapOutcome swap = session_.CheckHotSwap(key_);
  ASSERT_TRUE(swap.changed);
  EXPECT_EQ(swap.port, 1);
  EXPECT_FALSE(swap.present);
  const Sector survivor = ReadImage(1, kConfigLba);
  EXPECT_EQ(testing::StampText(survivor.data()), "20160101000001");
  // The 60 bytes from kPartnerSerial are zeroed: the survivor no longer names a partner, yet still
  // says RAID 1.
  EXPECT_TRUE(testing::AllZero(survivor.data() + sector::kPartnerSerial, 60));
  EXPECT_EQ(survivor[sector::kRaidMode], kModeRaid1);

  // The check rediscovered; the position's hot-swap flag brings the rebuild page forward.
  const StatusSnapshot view = Show();
  EXPECT_TRUE(view.showRebuildPage);
  EXPECT_EQ(view.disks[0].ageText, "Old");
  EXPECT_EQ(view.disks[0].modeText, "RAID 1 (Degrade)");
  EXPECT_TRUE(view.degradeWarning);
}

TEST_F(EmulatorScenario, FailedSecondConfigurationWriteStopsBeforeWipeAndWarmBoot) {
  Refresh();
  // Starting from RAID 0 means a change to RAID 1 would wipe the boot areas, so the test can see
  // that the wipe never happened.
  Apply(kRaid0Choice, false);
  FillBootAreas();
  const Sector oldSecond = ReadImage(2, kConfigLba);
  // The emulator fails only disk 2's configuration write.
  Emu("fail 1 config-write --disk 2");
  ClearTrace();

  const Outcome outcome = session_.Apply(key_, kRaid1Choice, false);
  EXPECT_EQ(outcome.kind, OutcomeKind::WriteFailed);
  EXPECT_EQ(outcome.message, texts_.CreateRaidFail);
  // Disk 1's sector was already written with RAID 1, while disk 2 keeps its old sector. The boot
  // areas are intact and no warm boot happened, so the failure stopped every step after the second
  // configuration write.
  EXPECT_EQ(ReadImage(1, kConfigLba)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(ReadImage(2, kConfigLba), oldSecond);
  EXPECT_TRUE(BootAreaKept(1));
  EXPECT_TRUE(BootAreaKept(2));
  EXPECT_EQ(WarmBootsTraced(), 0);
}

}  // namespace
}  // namespace duomark
