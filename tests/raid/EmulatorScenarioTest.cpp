// Whole operations on the emulated enclosure, through the real binding of the built
// stand-in library: each test has its own state folder and the emulator's fake clock.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

#include "bridge/BridgeLibrary.h"
#include "bridge/Commands.h"
#include "bridge/DiskIdentity.h"
#include "devices/Discovery.h"
#include "devices/StatusView.h"
#include "raid/Apply.h"
#include "raid/Delete.h"
#include "raid/Monitor.h"
#include "raid/Rebuild.h"
#include "tests/devices/LogicFixture.h"
#include "tests/support/BoundLibraryTest.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace duomark {
namespace {

using Sector = std::array<std::uint8_t, 512>;
// The configuration sector sits 15 sectors from the end, and the mirror size matches the RAID 1
// rule of disk size minus 16.
constexpr std::uint64_t kDiskSectors = testing::k500GBSectors;
constexpr std::uint64_t kConfigLba = kDiskSectors - 15;
constexpr std::uint64_t kMirrorSize = kDiskSectors - 16;

// Bytes grow by 3 per position, wrapping at 256, and the seed shifts the whole sector, so each
// seed gives a sector that tells which write landed.
Sector Pattern(std::uint8_t seed) {
  Sector s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(seed + i * 3);
  return s;
}

class EmulatorScenario : public testing::BoundLibraryTest {
 protected:
  // The fake clock is written before "init" so the emulator starts on it; both disks get the same
  // size so the mirror spans all of each.
  void SetUp() override {
    BoundLibraryTest::SetUp();
    // When the base setup fails (for example, the library does not bind), nothing here would work,
    // so building the enclosure is skipped.
    if (HasFatalFailure()) return;
    emu::test::SetFakeClock(Dir(), now_);
    Emu("init");
    Emu("add-enclosure --name Duomark --serial E2E0001");
    Emu("add-disk 1 1 --sectors " + std::to_string(kDiskSectors) + " --model ALPHA500 --serial A0001");
    Emu("add-disk 1 2 --sectors " + std::to_string(kDiskSectors) + " --model BETA500 --serial B0002");
    // The 1500 ms boot delay is why AfterWarmBoot advances 2000 ms before looking again.
    Emu("set 1 --boot-delay 1500 --rebuild-rate 100000000");
    // A fixed local time makes every configuration stamp written from here read "20150607080910".
    SetLocalClock([] { return testing::ClockAt(2015, 6, 7, 8, 9, 10); });
  }
  void TearDown() override { SetLocalClock({}); }

  const std::string& Dir() const { return folder_.Path(); }
  std::string Emu(const std::string& args) { return emu::test::EmuOk(Dir(), args); }
  // The emulator sees time only through this file in its folder, so nothing moves until a test
  // advances it.
  void Advance(std::int64_t ms) {
    now_ += ms;
    emu::test::SetFakeClock(Dir(), now_);
  }

  DiscoveryResult Discover() { return RunDiscovery(*table_, texts_); }
  DeviceRecord& Record() { return table_->Record(0); }
  // A failed status update is reported, and an empty view is returned so the test can go on to its
  // other checks.
  StatusView Show() {
    auto view = RunStatusUpdate(*table_, 0, {}, texts_);
    EXPECT_TRUE(view.has_value());
    return view.value_or(StatusView{});
  }
  // The enclosure went away with the warm boot; let its boot end and look again.
  void AfterWarmBoot() {
    Advance(2000);
    Discover();
    ASSERT_EQ(table_->DeviceCount, 1);
  }
  void CreateMirror() {
    Discover();
    ASSERT_TRUE(ApplyRaidMode(Record(), kModeRaid1, false));
    AfterWarmBoot();
    ASSERT_EQ(Record().Mode, kModeRaid1);
  }

  // The emulator prints the image path followed by a newline or blanks, which must be stripped
  // before it can be opened.
  std::string ImagePath(int disk) {
    std::string path = Emu("image 1 " + std::to_string(disk));
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    return path;
  }
  // Reads the disk image directly, bypassing the library, at lba × 512; a read past the end leaves
  // the rest of the zeroed sector in place.
  Sector ReadImage(int disk, std::uint64_t lba) {
    Sector s{};
    std::ifstream in(ImagePath(disk), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(lba * 512));
    in.read(reinterpret_cast<char*>(s.data()), 512);
    return s;
  }
  // Through the library, as an ATA write to that disk of the enclosure.
  void WriteDisk(int port, std::uint32_t lba, const Sector& data) {
    ASSERT_TRUE(WriteDiskSector(Record().DevicePath, lba, data.data(), 512, port, Record().Is1394,
                                Record().Ports[port].Lba48));
  }
  // Fills LBA 0-63 of both ports with pattern seeds lba + 1, so each sector differs from the
  // others and from a blank one.
  void FillBootAreas() {
    for (int port = 0; port < 2; ++port)
      for (std::uint32_t lba = 0; lba < 64; ++lba) WriteDisk(port, lba, Pattern(static_cast<std::uint8_t>(lba + 1)));
  }
  bool BootAreaKept(int disk) {
    for (std::uint32_t lba = 0; lba < 64; ++lba)
      if (ReadImage(disk, lba) != Pattern(static_cast<std::uint8_t>(lba + 1))) return false;
    return true;
  }
  bool BootAreaBlank(int disk) {
    for (std::uint32_t lba = 0; lba < 64; ++lba)
      if (ReadImage(disk, lba) != Sector{}) return false;
    return true;
  }

  // Truncating the trace means WarmBootsTraced counts only the calls made after this point.
  void ClearTrace() { std::ofstream(tracePath_, std::ios::trunc); }
  // Each trace line is one JSON call, and a CDB starting "FF 05 40" is the warm boot command.
  int WarmBootsTraced() {
    std::ifstream in(tracePath_);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      const auto call = nlohmann::json::parse(line);
      if (call.value("cdb", std::string()).rfind("FF 05 40", 0) == 0) ++count;
    }
    return count;
  }

  emu::test::TempFolder folder_;
  // These members depend on declaration order: folder_ must exist before its path goes into the
  // environment and the trace path.
  emu::test::ScopedEnv dirEnv_{"DUOMARK_EMU_DIR", folder_.Path()};
  std::string tracePath_ = folder_.Path() + "/trace.jsonl";
  emu::test::ScopedEnv traceEnv_{"DUOMARK_EMU_TRACE", tracePath_};
  std::int64_t now_ = 1'700'000'000'000;
  std::unique_ptr<DeviceTable> table_ = MakeDeviceTable();
  Texts texts_;
};

// The sectors must cross: each disk's configuration names the other disk's serial and model as its
// partner.
TEST_F(EmulatorScenario, CreatedMirrorComesBackAsRaid1WithCrossedEqualSectors) {
  CreateMirror();
  const DeviceRecord& r = Record();
  EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch + r.Degraded, 0);
  EXPECT_EQ(r.ArrayCapacityGB, 465);
  ASSERT_EQ(r.Sectors[0].Valid(), 1);
  ASSERT_EQ(r.Sectors[1].Valid(), 1);
  EXPECT_EQ(std::memcmp(r.Sectors[0].PartnerSerial(), r.DiskSerial[1], kSerialSize), 0);
  EXPECT_EQ(std::memcmp(r.Sectors[1].PartnerSerial(), r.DiskSerial[0], kSerialSize), 0);
  EXPECT_EQ(std::memcmp(r.Sectors[0].PartnerModel(), r.DiskModel[1], kModelSize), 0);
  EXPECT_EQ(r.Sectors[0].ArraySize(), kMirrorSize);
  EXPECT_EQ(r.Sectors[1].ArraySize(), kMirrorSize);
  EXPECT_EQ(testing::StampText(r.Sectors[0]), "20150607080910");
  EXPECT_EQ(testing::StampText(r.Sectors[1]), "20150607080910");
  EXPECT_EQ(Show().middle.text, "RAID 1");
}

struct ChangeCase {
  int from, to;
  bool kept;
};
// Gives each parameter set a readable name such as "RAID 1 to JBOD" in test output.
void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << RaidModeName(c.from) << " to " << RaidModeName(c.to);
}

class ModeChange : public EmulatorScenario, public ::testing::WithParamInterface<ChangeCase> {};

// Each case fills LBA 0-63 between the two mode changes. Every change except RAID 1 to JBOD must
// blank that area on both disks, and every change writes the new mode into the configuration
// sector.
TEST_P(ModeChange, OnlyMirrorToJbodKeepsTheBootArea) {
  const ChangeCase c = GetParam();
  Discover();
  ASSERT_TRUE(ApplyRaidMode(Record(), c.from, true));
  AfterWarmBoot();
  FillBootAreas();
  ASSERT_TRUE(ApplyRaidMode(Record(), c.to, true));
  AfterWarmBoot();
  for (int disk = 1; disk <= 2; ++disk) {
    EXPECT_EQ(BootAreaKept(disk), c.kept) << disk;
    EXPECT_EQ(BootAreaBlank(disk), !c.kept) << disk;
    EXPECT_EQ(ReadImage(disk, kConfigLba)[sector::kRaidMode], c.to) << disk;
  }
  EXPECT_EQ(Record().Mode, c.to);
}

INSTANTIATE_TEST_SUITE_P(Changes, ModeChange,
                         ::testing::Values(ChangeCase{kModeRaid1, kModeJbod, true},
                                           ChangeCase{kModeRaid1, kModeRaid1, false},
                                           ChangeCase{kModeJbod, kModeJbod, false},
                                           ChangeCase{kModeRaid0, kModeJbod, false}));

// Deletion must clear the configuration sector, keep the data at LBA 0 and issue exactly one warm
// boot; afterwards the enclosure reports JBOD with no valid sector.
TEST_F(EmulatorScenario, DeletingAHealthyMirrorKeepsLba0AndWarmBootsOnce) {
  CreateMirror();
  const StatusView view = Show();
  ASSERT_FALSE(view.mbrChecked);
  for (int port = 0; port < 2; ++port) WriteDisk(port, 0, Pattern(0x40));
  ClearTrace();
  ASSERT_TRUE(DeleteArray(Record(), view.mbrChecked));
  EXPECT_EQ(WarmBootsTraced(), 1);
  for (int disk = 1; disk <= 2; ++disk) {
    EXPECT_EQ(ReadImage(disk, 0), Pattern(0x40)) << disk;
    EXPECT_EQ(ReadImage(disk, kConfigLba), Sector{}) << disk;
  }
  AfterWarmBoot();
  EXPECT_EQ(Record().Mode, kModeJbod);
  EXPECT_EQ(Record().ValidSectorCount, 0);
}

// Both disks hold different data at LBA 5000. After the rebuild from port 1, both images must hold
// port 1's pattern, and the rebuild marks must be zero again.
TEST_F(EmulatorScenario, RebuildFromDisk2RunsToAHealthyMirrorWithIdenticalData) {
  CreateMirror();
  // Disk 1 loses its configuration: the mirror is degraded and disk 2 is the one to trust.
  ASSERT_TRUE(DeleteDiskRaidInfo(Record(), 0, false));
  AfterWarmBoot();
  WriteDisk(1, 5000, Pattern(0x21));
  WriteDisk(0, 5000, Pattern(0x99));
  ASSERT_EQ(Show().degradeWarning, true);
  ASSERT_TRUE(CanRebuildFrom(Record(), 1));
  ASSERT_FALSE(CanRebuildFrom(Record(), 0));

  ASSERT_TRUE(StartRebuild(Record(), 1));
  // StartRebuild does not restart the bridge on its own, so the test issues the warm boot before
  // looking again.
  ASSERT_EQ(WarmBootBridge(Record().DevicePath), 1);
  AfterWarmBoot();
  ASSERT_EQ(Record().RebuildActive, 1);
  EXPECT_EQ(Record().RebuildSourcePort, 1);
  const StatusView rebuilding = Show();
  EXPECT_EQ(rebuilding.polling, PollingChange::Start);
  EXPECT_EQ(rebuilding.middle.text, "RAID 1(Rebuilding)");

  RebuildPollState poll;
  Advance(5000);  // half of the array at this rate
  PollResult step = poll.Poll(Record());
  ASSERT_FALSE(step.failed);
  EXPECT_FALSE(step.finished);
  ASSERT_TRUE(step.percent.has_value());
  EXPECT_GT(*step.percent, 0);
  EXPECT_LT(*step.percent, 100);
  EXPECT_EQ(step.nextIntervalMs, 15000);

  Advance(15000);
  step = poll.Poll(Record());
  ASSERT_TRUE(step.finished);
  EXPECT_EQ(FinishRebuild(Record()), 2);
  Discover();

  const DeviceRecord& r = Record();
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(r.RebuildActive, 0);
  EXPECT_EQ(r.ModeMismatch + r.MemberMismatch + r.StampMismatch + r.Degraded, 0);
  for (int port = 0; port < 2; ++port)
    EXPECT_TRUE(testing::AllZero(r.Sectors[port].bytes + sector::kRebuildMark, 4)) << port;
  EXPECT_EQ(ReadImage(1, 5000), Pattern(0x21));
  EXPECT_EQ(ReadImage(2, 5000), Pattern(0x21));
  EXPECT_EQ(Show().middle.text, "RAID 1");
}

// The clock moves before the hot-swap check, so the survivor's new stamp tells the rewrite apart
// from the stamp the mirror was created with.
TEST_F(EmulatorScenario, PulledSecondDiskIsSeenAndTheSurvivorStamped) {
  CreateMirror();
  ASSERT_TRUE(Show().hotSwapWatch);
  Emu("pull 1 2");
  SetLocalClock([] { return testing::ClockAt(2016, 1, 1, 0, 0, 1); });

  ASSERT_TRUE(HotSwapCheck(*table_));
  EXPECT_EQ(table_->HotSwapFlags[0], 1);
  const Sector survivor = ReadImage(1, kConfigLba);
  EXPECT_EQ(testing::StampText(survivor), "20160101000001");
  // The 60 bytes from the partner serial field must be zero on the survivor.
  EXPECT_TRUE(testing::AllZero(survivor.data() + sector::kPartnerSerial, 60));
  EXPECT_EQ(survivor[sector::kRaidMode], kModeRaid1);

  Discover();
  const StatusView view = Show();
  EXPECT_TRUE(view.switchToRebuildPage);
  EXPECT_EQ(view.disks[0].timeText, "Old");
  EXPECT_EQ(view.disks[0].mode, "RAID 1 (Degrade)");
  EXPECT_TRUE(view.degradeWarning);
}

// Disk 2's configuration write is made to fail. Disk 1 already holds the new mode, disk 2 keeps
// its old sector, and neither the boot-area wipe nor a warm boot takes place.
TEST_F(EmulatorScenario, FailedSecondConfigurationWriteStopsBeforeWipeAndWarmBoot) {
  Discover();
  ASSERT_TRUE(ApplyRaidMode(Record(), kModeRaid0, false));
  AfterWarmBoot();
  FillBootAreas();
  const Sector oldSecond = ReadImage(2, kConfigLba);
  Emu("fail 1 config-write --disk 2");
  ClearTrace();

  EXPECT_FALSE(ApplyRaidMode(Record(), kModeRaid1, false));
  EXPECT_EQ(ReadImage(1, kConfigLba)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(ReadImage(2, kConfigLba), oldSecond);
  EXPECT_TRUE(BootAreaKept(1));
  EXPECT_TRUE(BootAreaKept(2));
  EXPECT_EQ(WarmBootsTraced(), 0);
}

}  // namespace
}  // namespace duomark
