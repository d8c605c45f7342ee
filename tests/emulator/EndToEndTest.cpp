// The program's own binding, command routines and operations driving the emulated
// enclosures: what the window does, step by step, with time moved by the fake clock.
#include <gtest/gtest.h>

#include "EmulatorTestSupport.h"
#include "bridge/BridgeLibrary.h"
#include "bridge/Commands.h"
#include "emulator/EventChannel.h"
#include "model/RaidState.h"
#include "model/RebuildRules.h"
#include "ops/Discovery.h"
#include "ops/Monitor.h"
#include "ops/Operations.h"

namespace duomark {
namespace {

using emu::test::EmuOk;

// Sector count given to each emulated disk through --sectors; the tests derive the mirror from it:
// an array of k500GB - 16 sectors, with last LBA k500GB - 17.
constexpr std::uint64_t k500GB = 976773168;

// Each test gets its own temporary folder, named to the emulator through DUOMARK_EMU_DIR, a fake
// clock written into it, a bound bridge library and a fresh device table, so the program's
// discovery and operations act on the enclosures the test builds there.
class EndToEndTest : public ::testing::Test {
 protected:
  // By the time this body runs, all members are already initialised in declaration order, so dir_
  // and the environment variable exist before the clock is written and the library is bound.
  EndToEndTest() {
    emu::test::SetFakeClock(dir_, now_);
    module_ = BindBridgeLibrary();
  }
  // Releases the module bound in the constructor.
  ~EndToEndTest() override { UnbindBridgeLibrary(module_); }

  // Time moves only by writing a new value into the folder, so boot delays and rebuild rates pass
  // instantly. Example: Advance(emu::kDefaultBootDelayMs) lets a warm-booted bridge be listed
  // again.
  void Advance(std::int64_t ms) {
    now_ += ms;
    emu::test::SetFakeClock(dir_, now_);
  }

  // Each call rediscovers everything and refills the records that Record() returns, so tests call
  // it again after each change before reading a record.
  DiscoveryResult Discover() { return RunDiscovery(*table_, texts_); }
  DeviceRecord& Record(int i) { return table_->Record(i); }
  // The emulator's own JSON view of an enclosure, numbered from 1. It lets a test check what the
  // firmware holds apart from the program's records.
  nlohmann::json Shown(int enclosure) {
    return emu::test::Show(dir_)["enclosures"][static_cast<std::size_t>(enclosure - 1)];
  }

  // A disk sector as the program writes it at the start of a disk.
  bool WriteAt(int port, std::uint32_t lba, std::uint8_t fill) {
    std::uint8_t data[512];
    std::fill(std::begin(data), std::end(data), fill);
    // Uses the first record's path, transport and per-port 48-bit flag, so that port must have
    // been discovered before this is called.
    return WriteDiskSector(Record(0).DevicePath, lba, data, 512, port, Record(0).Is1394, Record(0).Ports[port].Lba48);
  }

  // A healthy mirror made by the program: created, warm-booted and found again.
  void CreateMirror() {
    // The first discovery fills Record(0), which ApplyRaidMode needs. After the warm boot the
    // bridge is absent until the boot delay passes, so the clock is advanced before the second
    // discovery.
    EmuOk(dir_, "add-enclosure");
    EmuOk(dir_, "add-disk 1 1 --sectors " + std::to_string(k500GB));
    EmuOk(dir_, "add-disk 1 2 --sectors " + std::to_string(k500GB));
    ASSERT_EQ(Discover().labels.size(), 1u);
    ASSERT_TRUE(ApplyRaidMode(Record(0), kModeRaid1, false));
    Advance(emu::kDefaultBootDelayMs);
    ASSERT_EQ(Discover().labels.size(), 1u);
    ASSERT_EQ(Record(0).Mode, kModeRaid1);
  }

  // folder_ must stay declared before dir_, and dir_ before env_, because each is initialised from
  // the one before it.
  emu::test::TempFolder folder_;
  std::string dir_ = folder_.Path();
  emu::test::ScopedEnv env_{"DUOMARK_EMU_DIR", dir_};
  // Start time in milliseconds written as the fake clock; Advance adds to it.
  std::int64_t now_ = 1'700'000'000'000;
  void* module_ = nullptr;
  std::unique_ptr<DeviceTable> table_ = MakeDeviceTable();
  Texts texts_;
};

TEST_F(EndToEndTest, DiscoveryOfTheDemoSet) {
  // For as long as `demo` lives, the emulator folder is the demo subfolder rather than the
  // fixture's own.
  emu::test::ScopedEnv demo("DUOMARK_EMU_DIR", dir_ + "/demo");
  ASSERT_NE(module_, nullptr);
  const DiscoveryResult found = Discover();
  ASSERT_EQ(found.labels.size(), 4u);
  EXPECT_EQ(found.labels[0], "DUAL BAY RAID ENCLOSURE    (SN: 0xEMU00000001)");
  EXPECT_EQ(found.labels[2], "QUELLBROOK  DM2_1394    (SN: 0x00D3E70000000003)");

  struct Expected {
    int mode;
    int capacityGB;
    int degraded;
    int is1394;
  };
  // A lone unconfigured disk is shown as JBOD without a volume size.
  const Expected expected[] = {{kModeRaid1, 465, 0, 0}, {kModeRaid0, 1863, 0, 0}, {kModeJbod, 0, 0, 1},
                               {kModeRaid1, 465, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Record(i).Mode, expected[i].mode);
    EXPECT_EQ(Record(i).ArrayCapacityGB, expected[i].capacityGB);
    EXPECT_EQ(Record(i).Degraded, expected[i].degraded);
    EXPECT_EQ(Record(i).Is1394, expected[i].is1394);
  }
  // The 1394 disk was read through the two-step form: a 3 TB disk needs 48-bit reads.
  EXPECT_EQ(Record(2).DiskMaxLba[0], 5860533167u);
  EXPECT_TRUE(Record(2).Ports[0].Lba48);
}

TEST_F(EndToEndTest, OnlyTheKeptChipFamiliesAreListed) {
  // Three chips are added, but only the k751 enclosure is listed, so discovery drops the other
  // families.
  EmuOk(dir_, "add-enclosure --chip k635");
  EmuOk(dir_, "add-enclosure --chip k751");
  EmuOk(dir_, "add-enclosure --chip K652");
  ASSERT_EQ(Discover().labels.size(), 1u);
  EXPECT_EQ(Record(0).ChipFamily, kChipK751);
}

TEST_F(EndToEndTest, ARaid1IsCreatedWarmBootedAndComesBack) {
  EmuOk(dir_, "add-enclosure");
  EmuOk(dir_, "add-disk 1 1 --sectors " + std::to_string(k500GB));
  EmuOk(dir_, "add-disk 1 2 --sectors " + std::to_string(k500GB));
  ASSERT_EQ(Discover().labels.size(), 1u);
  // Before configuration, neither disk holds a valid configuration sector.
  EXPECT_EQ(Record(0).ValidSectorCount, 0);

  // The listener is opened before the mode change so that it catches the removal sent by the warm
  // boot.
  emu::EventListener listener;
  ASSERT_TRUE(listener.Open(dir_));
  ASSERT_TRUE(ApplyRaidMode(Record(0), kModeRaid1, false));
  auto removal = listener.ReadPending();
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(removal->kind, emu::DiskEvent::Kind::Removal);
  EXPECT_TRUE(Discover().Empty()) << "the bridge is still booting";

  // Once the boot delay has passed, the bridge is listed again and an arrival event follows the
  // removal.
  Advance(emu::kDefaultBootDelayMs);
  ASSERT_EQ(Discover().labels.size(), 1u);
  auto arrival = listener.ReadPending();
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->kind, emu::DiskEvent::Kind::Arrival);

  const DeviceRecord& r = Record(0);
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(r.ValidSectorCount, 2);
  EXPECT_EQ(r.Degraded, 0);
  EXPECT_EQ(r.ArrayCapacityGB, 465);
  // The array is 16 sectors shorter than each member: 976773168 - 16 = 976773152. The emulator
  // reports the same number as volumeSectors.
  EXPECT_EQ(r.Sectors[0].ArraySize(), k500GB - 16);
  const auto shown = Shown(1);
  EXPECT_EQ(shown["volumeSectors"], k500GB - 16);
  // The partners are crossed: disk 1's sector names disk 2's serial.
  EXPECT_EQ(shown["disks"][0]["sector"]["partnerSerial"], shown["disks"][1]["serial"]);
}

TEST_F(EndToEndTest, ARebuildRunsToTheEndAndLeavesAHealthyMirror) {
  CreateMirror();
  // Distinct fills at LBA 0 and LBA 63 of disk 1 are checked on the replacement disk after the
  // rebuild.
  ASSERT_TRUE(WriteAt(0, 0, 0x11));
  ASSERT_TRUE(WriteAt(0, 63, 0x22));
  // Disk 2 is swapped for a blank one: the mirror is degraded.
  EmuOk(dir_, "pull 1 2");
  // The blank replacement has a new serial, so the surviving member no longer finds its partner
  // and discovery reports the mirror degraded.
  EmuOk(dir_, "add-disk 1 2 --sectors " + std::to_string(k500GB) + " --serial NEWDISK2");
  Discover();
  ASSERT_EQ(Record(0).Degraded, 1);
  ASSERT_TRUE(CanRebuildFrom(Record(0), 0));

  // The request is written and then warm-boots the bridge, so RebuildActive with source port 0
  // only shows after the boot delay and a new discovery.
  const OperationOutcome request = RequestRebuild(Record(0), 0);
  ASSERT_TRUE(request.written);
  ASSERT_TRUE(request.warmBooted);
  Advance(emu::kDefaultBootDelayMs);
  Discover();
  ASSERT_EQ(Record(0).RebuildActive, 1);
  EXPECT_EQ(Record(0).RebuildSourcePort, 0);

  // poll carries state from one PollRebuild call to the next. The first call reports 0% and the
  // array's last LBA, k500GB - 17.
  RebuildPollState poll;
  PollResult first = PollRebuild(Record(0), poll);
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(first.percent, 0);
  EXPECT_EQ(first.maxLbaText, LbaText(k500GB - 17));

  Advance(61'000);  // about half at the default rate
  PollResult half = PollRebuild(Record(0), poll);
  ASSERT_TRUE(half.percent.has_value());
  EXPECT_GT(*half.percent, 40);
  EXPECT_LT(*half.percent, 60);
  EXPECT_FALSE(half.finished);

  // 123 s in all passes the end. FinishRebuild then clears the rebuild-state byte in the sector,
  // as the check below confirms.
  Advance(62'000);
  PollResult last = PollRebuild(Record(0), poll);
  EXPECT_TRUE(last.finished);
  EXPECT_EQ(FinishRebuild(Record(0)), 2);
  Discover();
  const DeviceRecord& r = Record(0);
  EXPECT_EQ(r.RebuildActive, 0);
  EXPECT_EQ(r.Degraded, 0);
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(r.Sectors[0].bytes[sector::kRebuildState], 0) << "FinishRebuild cleared it";

  // The new disk now holds disk 1's data.
  std::string image = EmuOk(dir_, "image 1 2");
  // The image command prints the path followed by a newline, which is dropped before the first 64
  // sectors are read.
  image.pop_back();
  const std::string start = emu::test::ReadFile(image, 64 * 512);
  EXPECT_EQ(start.substr(0, 512), std::string(512, '\x11'));
  EXPECT_EQ(start.substr(63 * 512, 512), std::string(512, '\x22'));
}

TEST_F(EndToEndTest, APulledDiskIsSeenByTheHotSwapWatch) {
  CreateMirror();
  // False while both disks are present; pulling disk 2 makes the check for record 0 true.
  EXPECT_FALSE(HotSwapCheck(*table_, 0));
  EmuOk(dir_, "pull 1 2");
  ASSERT_TRUE(HotSwapCheck(*table_, 0));
  // The survivor forgot its partner, so a returning disk reads as the older half.
  EXPECT_EQ(Shown(1)["disks"][0]["sector"]["partnerSerial"], "");

  Discover();
  ResolveSelectedMode(*table_, 0, CapacityRuleFor(Record(0)));  // the status update settles a hot-swapped mirror
  const DeviceRecord& r = Record(0);
  EXPECT_EQ(r.Ports[1].Present, 0);
  EXPECT_EQ(r.Degraded, 1);
  EXPECT_EQ(r.Mode, kModeRaid1);
  EXPECT_EQ(r.ArrayCapacityGB, 465) << "the degraded mirror still exports its volume";
}

TEST_F(EndToEndTest, AnInjectedWriteFailureStopsTheConfiguration) {
  const std::string tracePath = dir_ + "/trace.jsonl";
  emu::test::ScopedEnv trace("DUOMARK_EMU_TRACE", tracePath);
  EmuOk(dir_, "add-enclosure");
  EmuOk(dir_, "add-disk 1 1 --sectors " + std::to_string(k500GB));
  EmuOk(dir_, "add-disk 1 2 --sectors " + std::to_string(k500GB));
  Discover();
  EmuOk(dir_, "fail 1 config-write --disk 2");

  // Only disk 2's configuration write fails. Disk 1 is already written when ApplyRaidMode gives up
  // and returns false without a warm boot, so the bridge stays listed.
  EXPECT_FALSE(ApplyRaidMode(Record(0), kModeRaid0, false));
  EXPECT_EQ(Discover().labels.size(), 1u) << "no warm boot after the failure";
  EXPECT_EQ(Record(0).Sectors[0].RaidMode(), kModeRaid0) << "disk 1 was written first";
  EXPECT_EQ(Record(0).Sectors[1].Valid(), 0);

  // The trace shows the refused write.
  std::ifstream in(tracePath);
  // Counts pass-throughs that carried data and returned 0. Exactly one is expected: the refused
  // configuration write.
  int refused = 0;
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["call"] == "KVScsiCdbPassThroughEx" && j.contains("data") && j["result"] == 0) ++refused;
  }
  EXPECT_EQ(refused, 1);
}

}  // namespace
}  // namespace duomark
