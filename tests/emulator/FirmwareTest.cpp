// The firmware as a host meets it: warm boots, exported volume, rebuilds,
// sector access, faults and the trace, with time moved by the fake clock.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "EmulatorTestSupport.h"
#include "HostCommands.h"
#include "emulator/AtaIdentity.h"
#include "emulator/ConfigSector.h"
#include "emulator/EventChannel.h"

namespace duomark::emu {
namespace {

using test::EmuOk;
using test::Filled;
using test::Host;
using test::Sector;

// Drives BridgeEmulator directly through the Host helpers, without the program's binding. Each
// test has its own folder and fake clock, and time changes only through Advance.
class FirmwareTest : public ::testing::Test {
 public:
  FirmwareTest() { test::SetFakeClock(dir_, now_); }

  void Advance(std::int64_t ms) {
    now_ += ms;
    test::SetFakeClock(dir_, now_);
  }

  // Enclosures are numbered from 1, so the index into the JSON array is number - 1.
  std::string Identifier(int number) {
    return test::Show(dir_)["enclosures"][static_cast<std::size_t>(number - 1)]["identifier"].get<std::string>();
  }

  // One enclosure with disks of the given sizes (0 = empty slot); a host on it.
  Host Enclosure(std::uint64_t disk1, std::uint64_t disk2, const std::string& options = "") {
    // add-enclosure prints the new enclosure's number, which stoi reads. The Host is made a 1394
    // host whenever the options mention 1394.
    const int number = std::stoi(EmuOk(dir_, "add-enclosure " + options));
    if (disk1 != 0) EmuOk(dir_, "add-disk " + std::to_string(number) + " 1 --sectors " + std::to_string(disk1));
    if (disk2 != 0) EmuOk(dir_, "add-disk " + std::to_string(number) + " 2 --sectors " + std::to_string(disk2));
    return Host(emulator_, Identifier(number), options.find("1394") != std::string::npos);
  }

  // Finds the model and serial of the disk in slot `disk`. If that slot holds no disk, it returns
  // an empty identity.
  MemberIdentity DiskIdentity(int number, int disk) {
    const nlohmann::json d = test::Show(dir_)["enclosures"][static_cast<std::size_t>(number - 1)]["disks"];
    for (const auto& entry : d) {
      if (entry["disk"] == disk) return {entry["model"].get<std::string>(), entry["serial"].get<std::string>()};
    }
    return {};
  }

  // Writes a configuration sector as the host would, at the disk's own place.
  void WriteSector(Host& host, int port, std::uint64_t diskSectors, int mode, std::uint64_t arraySize,
                   std::optional<MemberIdentity> partner, bool rebuildSource = false, bool over2TB = false) {
    // The sector goes 15 sectors before the disk's end. For 20000 sectors that is LBA 19985,
    // outside an array of 19984 sectors (LBAs 0 to 19983). The timestamp is fixed, so the bytes
    // stay the same from run to run.
    SectorBytes bytes = BuildConfigSector(mode, port, over2TB, arraySize, partner, "20240102030405");
    if (rebuildSource) bytes[sector::kRebuildMark] = sector::kRebuildMarkBit;
    Sector s;
    std::memcpy(s.data(), bytes.data(), s.size());
    ASSERT_TRUE(host.Write(port, diskSectors - 15, s));
  }

  // Both members of enclosure `number` configured as one array, partners crossed.
  void WritePair(Host& host, int number, std::uint64_t diskSectors, int mode, std::uint64_t arraySize,
                 int rebuildSource = -1) {
    // Each member names the other disk as its partner. A rebuildSource of -1 marks neither member.
    WriteSector(host, 0, diskSectors, mode, arraySize, DiskIdentity(number, 2), rebuildSource == 0);
    WriteSector(host, 1, diskSectors, mode, arraySize, DiskIdentity(number, 1), rebuildSource == 1);
  }

  // The buffer holds up to 256 identifiers of 64 bytes each. Each must end with a NUL, since
  // emplace_back reads up to it, and the return value gives how many were filled.
  std::vector<std::string> List() {
    std::vector<char> buffer(256 * 64, 0);
    const int n = emulator_.GetUsbIdList(buffer.data(), 256);
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.emplace_back(buffer.data() + 64 * i);
    return ids;
  }

  test::TempFolder folder_;
  std::string dir_ = folder_.Path();
  std::int64_t now_ = 1'700'000'000'000;
  // Declared last, so dir_ is already set when the emulator is built on it.
  BridgeEmulator emulator_{dir_, {}};
};

TEST_F(FirmwareTest, WarmBootLeavesAndReturnsWithTheNewConfiguration) {
  Host host = Enclosure(20000, 20000);
  // Unconfigured, disk 1 is passed through whole: 20000 sectors give a last LBA of 19999.
  EXPECT_EQ(host.Capacity10(), 19999u) << "unconfigured disks are passed through";
  WritePair(host, 1, 20000, kModeRaid1, 19984);
  // The configuration is on disk, but the firmware keeps the old volume until it boots.
  EXPECT_EQ(host.Capacity10(), 19999u) << "the firmware reads the sectors only when it boots";
  EmuOk(dir_, "set 1 --boot-delay 250");

  EventListener listener;
  ASSERT_TRUE(listener.Open(dir_));
  // WarmBoot returns 1. The bridge then stays unlisted and refuses register reads for the whole
  // 250 ms, appearing exactly at 250 with last LBA 19983, one below the 19984-sector array.
  EXPECT_EQ(host.WarmBoot(), 1);
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(host.Register(0x720F)) << "a booting bridge answers nothing";
  Advance(249);
  EXPECT_TRUE(List().empty());
  Advance(1);
  EXPECT_EQ(List().size(), 1u);
  EXPECT_EQ(host.Capacity10(), 19983u);

  // Exactly two events, removal then arrival. The arrival names the enclosure's identifier and
  // port -1.
  auto removal = listener.ReadPending();
  auto arrival = listener.ReadPending();
  ASSERT_TRUE(removal && arrival);
  EXPECT_EQ(removal->kind, DiskEvent::Kind::Removal);
  EXPECT_EQ(arrival->kind, DiskEvent::Kind::Arrival);
  EXPECT_EQ(arrival->device, Identifier(1));
  EXPECT_EQ(arrival->port, -1);
  EXPECT_FALSE(listener.ReadPending());
}

TEST_F(FirmwareTest, ReadCapacityFollowsTheMembersSectors) {
  struct Case {
    const char* what;
    std::uint64_t disk1;
    std::uint64_t disk2;
    std::function<void(FirmwareTest&, Host&)> configure;
    std::optional<std::uint64_t> lastLba;
  };
  const std::uint64_t n = 20000;
  // Each case gives both disk sizes (0 for an empty slot), the sectors written, and the expected
  // last LBA; nullopt means the host is shown no volume at all.
  const Case cases[] = {
      {"unconfigured disks: disk 1 whole", n, 30000, [](FirmwareTest&, Host&) {}, n - 1},
      {"only disk 2, unconfigured: disk 2 whole", 0, 30000, [](FirmwareTest&, Host&) {}, 29999},
      {"JBOD: disk 1 whole", n, 30000,
       [&](FirmwareTest& t, Host& h) {
         t.WriteSector(h, 0, n, kModeJbod, 0, std::nullopt);
         t.WriteSector(h, 1, 30000, kModeJbod, 0, std::nullopt);
       },
       n - 1},
      {"healthy RAID 1: the array", n, n, [&](FirmwareTest& t, Host& h) { t.WritePair(h, 1, n, kModeRaid1, n - 16); },
       n - 17},
      {"healthy RAID 0: the array", n, n,
       [&](FirmwareTest& t, Host& h) { t.WritePair(h, 1, n, kModeRaid0, 2 * (n - 16)); }, 2 * (n - 16) - 1},
      {"RAID 1 without disk 2 runs degraded", n, 0,
       [&](FirmwareTest& t, Host& h) { t.WriteSector(h, 0, n, kModeRaid1, n - 16, MemberIdentity{"GONE", "X1"}); },
       n - 17},
      {"RAID 1 naming a stranger runs degraded", n, n,
       [&](FirmwareTest& t, Host& h) {
         t.WriteSector(h, 0, n, kModeRaid1, n - 16, MemberIdentity{"OTHER", "Y1"});
         t.WriteSector(h, 1, n, kModeRaid1, n - 16, t.DiskIdentity(1, 1));
       },
       n - 17},
      {"RAID 0 without disk 2 exports nothing", n, 0,
       [&](FirmwareTest& t, Host& h) { t.WriteSector(h, 0, n, kModeRaid0, 2 * (n - 16), MemberIdentity{"G", "1"}); },
       std::nullopt},
      {"RAID 0 halves naming strangers export nothing", n, n,
       [&](FirmwareTest& t, Host& h) {
         t.WriteSector(h, 0, n, kModeRaid0, 2 * (n - 16), MemberIdentity{"OTHER", "Y1"});
         t.WriteSector(h, 1, n, kModeRaid0, 2 * (n - 16), MemberIdentity{"OTHER", "Y2"});
       },
       std::nullopt},
      {"SPAN halves of different sizes export nothing", n, n,
       [&](FirmwareTest& t, Host& h) {
         t.WriteSector(h, 0, n, kModeSpanWritten, 100, t.DiskIdentity(1, 2));
         t.WriteSector(h, 1, n, kModeSpanWritten, 200, t.DiskIdentity(1, 1));
       },
       std::nullopt},
      {"no disk exports nothing", 0, 0, [](FirmwareTest&, Host&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from init, so enclosure 1 is new each time. unplug followed by plug is the
    // power-on at which the firmware reads the configuration sectors.
    EmuOk(dir_, "init");
    Host host = Enclosure(c.disk1, c.disk2);
    c.configure(*this, host);
    EmuOk(dir_, "unplug 1");
    EmuOk(dir_, "plug 1");  // power-on reads the sectors
    EXPECT_EQ(host.Capacity10(), c.lastLba);
    // Every size in this table fits in 32 bits, so both forms must agree.
    EXPECT_EQ(host.Capacity16(), c.lastLba);
  }
}

TEST_F(FirmwareTest, ReadCapacity10StopsAtThirtyTwoBits) {
  // Two such disks striped give 2 * (5860533168 - 16) - 1 = 11721066303 as last LBA. That is above
  // 0xFFFFFFFF, so the 10-byte form saturates while the 16-byte form reports it in full.
  const std::uint64_t n = 5860533168;
  Host host = Enclosure(n, n);
  WritePair(host, 1, n, kModeRaid0, 2 * (n - 16));
  EmuOk(dir_, "unplug 1");
  EmuOk(dir_, "plug 1");
  EXPECT_EQ(host.Capacity10(), 0xFFFFFFFFu);
  EXPECT_EQ(host.Capacity16(), 2 * (n - 16) - 1);
}

class RebuildTest : public FirmwareTest {
 protected:
  // The array is 119984 sectors, so the last LBA that progress reports is 119983.
  static constexpr std::uint64_t kDisk = 120000;
  static constexpr std::uint64_t kArray = kDisk - 16;

  // A mirror whose disk 1 holds data and is marked as rebuild source, booted.
  Host StartRebuild() {
    Host host = Enclosure(kDisk, kDisk);
    // At a rate of 40000, one second of fake time copies 40000 sectors. Advancing by the 1000 ms
    // boot delay brings the bridge back with the rebuild at its start.
    EmuOk(dir_, "set 1 --rebuild-rate 40000 --boot-delay 1000");
    for (std::uint64_t lba : std::initializer_list<std::uint64_t>{0, 1, 5000, 60000, kArray - 1}) {
      // lba % 251 + 1 is never 0, so a copied sector cannot be mistaken for an unwritten one.
      // Example: LBA 5000 gets 5000 % 251 + 1 = 232.
      EXPECT_TRUE(host.Write(0, lba, Filled(static_cast<std::uint8_t>(lba % 251 + 1))));
    }
    // Stale data on the target where the source holds none, and past the array.
    for (std::uint64_t lba : std::initializer_list<std::uint64_t>{7, 80000, kDisk - 10}) {
      // LBAs 7 and 80000 lie inside the array but hold nothing on the source, so the later byte
      // comparison needs them cleared. kDisk - 10 lies past the array and must keep 0xEE.
      EXPECT_TRUE(host.Write(1, lba, Filled(0xEE)));
    }
    WritePair(host, 1, kDisk, kModeRaid1, kArray, 0);
    EXPECT_EQ(host.WarmBoot(), 1);
    Advance(1000);
    return host;
  }

  std::string ImagePath(int disk) {
    std::string path = test::EmuOk(dir_, "image 1 " + std::to_string(disk));
    if (!path.empty()) path.pop_back();  // the newline
    return path;
  }

  // Compares the first `length` bytes in 1 MiB chunks. A file shorter than `length` makes the read
  // fail and the result false.
  static bool SameBytes(const std::string& a, const std::string& b, std::uint64_t length) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    for (std::uint64_t done = 0; done < length;) {
      const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(x.size(), length - done));
      if (!first.read(x.data(), n) || !second.read(y.data(), n)) return false;
      if (!std::equal(x.begin(), x.begin() + n, y.begin())) return false;
      done += static_cast<std::uint64_t>(n);
    }
    return true;
  }
};

TEST_F(RebuildTest, CopiesTheArrayAtTheSetRateAndEndsAsAHealthyMirror) {
  Host host = StartRebuild();
  // The pair is the last LBA and the progress value; a fresh rebuild stands at (119983, 0).
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, std::uint64_t{0}));

  // At 40000 sectors per second the value reaches 39999. So LBA 5000 is copied, but LBA 60000
  // still reads zeros on the target.
  Advance(1000);  // 40000 sectors
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, std::uint64_t{39999}));
  Sector s;
  ASSERT_TRUE(host.Read(1, 5000, s));
  EXPECT_EQ(s, Filled(5000 % 251 + 1));
  ASSERT_TRUE(host.Read(1, 60000, s));
  EXPECT_EQ(s, Filled(0)) << "not reached yet";

  // 80000 more sectors pass the remaining 79984, so progress stops at the last LBA.
  Advance(2000);
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, kArray - 1));
  EXPECT_TRUE(SameBytes(ImagePath(1), ImagePath(2), kArray * 512)) << "members differ over the array";
  ASSERT_TRUE(host.Read(1, kDisk - 10, s));
  EXPECT_EQ(s, Filled(0xEE)) << "the rebuild wrote past the array";

  // The mark is gone, so the next discovery sees a healthy mirror.
  const auto disks = test::Show(dir_)["enclosures"][0]["disks"];
  EXPECT_EQ(disks[0]["sector"]["rebuildMark"], 0);
  EXPECT_EQ(disks[0]["sector"]["mode"], kModeRaid1);
  EXPECT_EQ(disks[1]["sector"]["mode"], kModeRaid1);
  EXPECT_EQ(test::Show(dir_)["enclosures"][0]["rebuild"]["phase"], "done");

  // Holes of the source stayed holes on the target.
  struct stat st{};
  ASSERT_EQ(::stat(ImagePath(2).c_str(), &st), 0);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
}

TEST_F(RebuildTest, RateChangeKeepsProgressAndAPullStopsIt) {
  Host host = StartRebuild();
  Advance(1000);
  // 39999 after the first second, then 500 ms at 80000 adds 40000, giving 79999. So the rate
  // change kept what was already copied.
  EmuOk(dir_, "set 1 --rebuild-rate 80000");
  Advance(500);
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, std::uint64_t{79999}));

  EmuOk(dir_, "pull 1 2");
  // Without a target, progress reads (0, 0).
  EXPECT_EQ(host.Progress(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EmuOk(dir_, "insert 1 2");  // the mark is still there: the firmware starts over
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, std::uint64_t{0}));
  EmuOk(dir_, "set 1 --rebuild-rate 0");
  Advance(60000);
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, std::uint64_t{0})) << "rate 0 holds the rebuild";
}

TEST_F(RebuildTest, ACopyThatFailsLeavesTheProgressQueryFailing) {
  Host host = StartRebuild();
  Advance(1000);
  EXPECT_EQ(host.Progress(), std::make_pair(kArray - 1, std::uint64_t{39999}));
  // The target's image goes; a change by another process makes this one open it anew.
  std::filesystem::remove(ImagePath(2));
  EmuOk(dir_, "set 1 --latency-us 0");
  Advance(1000);
  // From here on the progress query fails outright instead of returning a pair.
  EXPECT_EQ(host.Progress(), std::nullopt) << "a failed copy must not read as a rebuild standing at its start";
  EXPECT_EQ(test::Show(dir_)["enclosures"][0]["rebuild"]["phase"], "failed");
  Advance(60000);
  EXPECT_EQ(host.Progress(), std::nullopt) << "the failure stays until the next power-on";

  EmuOk(dir_, "pull 1 2");
  EXPECT_EQ(host.Progress(), std::make_pair(std::uint64_t{0}, std::uint64_t{0})) << "no rebuild without a target";
}

TEST_F(FirmwareTest, SectorCommandsStayInsideTheDisk) {
  const std::uint64_t n = 20000;
  // Disk 1 has 20000 sectors. Disk 2 has 4000 sectors and no 48-bit support, so only 28-bit
  // commands reach its LBA 3999.
  Host host = Enclosure(n, 0);
  EmuOk(dir_, "add-disk 1 2 --sectors 4000 --no-lba48");
  Sector s;
  EXPECT_TRUE(host.Write(0, n - 1, Filled(0x5A)));
  EXPECT_TRUE(host.Read(0, n - 1, s));
  EXPECT_EQ(s, Filled(0x5A));
  // LBA 20000 is one past the last sector and is refused, as is LBA 2^40.
  EXPECT_FALSE(host.Read(0, n, s)) << "one past the end";
  EXPECT_FALSE(host.Write(0, std::uint64_t{1} << 40, s));
  EXPECT_TRUE(host.Write(1, 3999, Filled(0x33), false));
  EXPECT_TRUE(host.Read(1, 3999, s, false));
  EXPECT_EQ(s, Filled(0x33));
  EXPECT_FALSE(host.Read(1, 3999, s, true)) << "a 28-bit disk aborts EXT commands";
  EXPECT_FALSE(host.Read(2, 0, s)) << "no third port";
  // After the pull, port 1 refuses reads and flushes, while port 0 still flushes.
  EmuOk(dir_, "pull 1 2");
  EXPECT_FALSE(host.Read(1, 0, s, false));
  EXPECT_FALSE(host.Flush(1));
  EXPECT_TRUE(host.Flush(0));
}

TEST_F(FirmwareTest, A1394BridgeTakesSixteenByteCommandsInTwoSteps) {
  // The sector helpers still work on 1394, so they must go through the two-step form.
  Host host = Enclosure(20000, 0, "--transport 1394");
  Sector s;
  EXPECT_TRUE(host.Write(0, 19985, Filled(0x42)));
  EXPECT_TRUE(host.Read(0, 19985, s));
  EXPECT_EQ(s, Filled(0x42));

  const auto read16 = test::AtaPassThrough16(false, 19985, 0);
  // A 16-byte CDB sent in one piece is refused, and so is its 12-byte head on its own.
  EXPECT_EQ(host.Cdb(kDirectionIn, read16.data(), 16, s.data(), 512), 0) << "a 16-byte CDB in one piece";
  EXPECT_EQ(host.Cdb(kDirectionIn, read16.data(), 12, s.data(), 512), 0) << "a head without its tail";
  // Bytes 12 to 15 of the 16-byte CDB travel in a separate 12-byte tail. The bridge accepts the
  // tail alone (result 1) and holds it for the next command.
  const std::uint8_t tail[12] = {0xFF, 0x05, 0x41, 0, 0, 0, read16[12], read16[13], read16[14], read16[15], 0, 0};
  EXPECT_EQ(host.Cdb(kDirectionIn, tail, 12, nullptr, 0), 1);
  // The flush takes the held tail, so the head sent next has no tail to join and is refused.
  EXPECT_TRUE(host.Flush(0));
  EXPECT_EQ(host.Cdb(kDirectionIn, read16.data(), 12, s.data(), 512), 0) << "the tail went to the flush";
}

TEST_F(FirmwareTest, IdentifyAndRegistersShowWhatIsPlugged) {
  Host host = Enclosure(976773168, 0);
  Sector identify;
  ASSERT_TRUE(host.Identify(0, identify));
  EXPECT_EQ(IdentifyUserSectors(identify.data()), 976773168u);
  // The model string starts at byte 54, the 40-character model field of ATA IDENTIFY data, and
  // matches the model the emulator shows for disk 1.
  EXPECT_EQ(GetAtaString(identify.data() + 54, 40), DiskIdentity(1, 1).model);
  EXPECT_FALSE(host.Identify(1, identify)) << "no disk on port 1";
  // 0xA1 is the ATA IDENTIFY PACKET DEVICE command. The disk is not a packet device, so the failed
  // flag comes back set.
  EXPECT_EQ(host.Atacb(0xA1, 0x00, 0, identify.data(), 512).second & kAtacbFailed, kAtacbFailed)
      << "no packet device";

  // The read itself must succeed; a non-zero value counts as present.
  auto present = [&](std::uint16_t address) {
    auto value = host.Register(address);
    EXPECT_TRUE(value.has_value()) << std::hex << address;
    return value && *value != 0;
  };
  EXPECT_TRUE(host.Register(0x720F));
  EXPECT_TRUE(present(0x7095));
  EXPECT_FALSE(present(0x709D));
  // Adding disk 2 turns 0x709D non-zero, and pulling disk 1 clears 0x7095.
  EmuOk(dir_, "add-disk 1 2 --sectors 20000");
  EXPECT_TRUE(present(0x709D));
  EmuOk(dir_, "pull 1 1");
  EXPECT_FALSE(present(0x7095));

  // Once unplugged, the enclosure answers no register read and is not listed.
  EmuOk(dir_, "unplug 1");
  EXPECT_FALSE(host.Register(0x720F));
  EXPECT_TRUE(List().empty());
}

TEST_F(FirmwareTest, FaultsFailTheNextCommandsOfTheirKind) {
  const std::uint64_t n = 20000;
  Host host = Enclosure(n, n);
  const std::string device = Identifier(1);
  Sector s{};
  std::uint8_t inquiry[40];
  char name[512];
  // Each fault kind paired with a command it hits. config-read and config-write use LBA n - 15,
  // where the configuration sector lies.
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"config-read", [&] { return host.Read(0, n - 15, s); }},
      {"config-write", [&] { return host.Write(0, n - 15, s); }},
      {"flush", [&] { return host.Flush(1); }},
      {"lba-write", [&] { return host.Write(1, 63, s); }},
      {"register-read", [&] { return host.Register(0x7095).has_value(); }},
      {"inquiry", [&] { return emulator_.Inquiry(device.c_str(), inquiry, 40) == 1; }},
      {"identify", [&] { return host.Identify(0, s); }},
      {"progress", [&] { return host.Progress().has_value(); }},
      {"KVGetModelNameEx", [&] { return emulator_.GetModelName(device.c_str(), name) == 1; }},
      {"warm-boot", [&] { return host.WarmBoot() == 1; }},
  };
  for (const auto& [kind, command] : cases) {
    SCOPED_TRACE(kind);
    // With no count given, a fault fails only the next matching command; the second call succeeds.
    EmuOk(dir_, std::string("fail 1 ") + kind);
    EXPECT_FALSE(command());
    EXPECT_TRUE(command());
  }
}

TEST_F(FirmwareTest, FaultsKeepToTheirDiskAndCount) {
  const std::uint64_t n = 20000;
  Host host = Enclosure(n, n);
  Sector s{};
  // Only configuration writes to disk 2 fail, and only twice. A write to disk 1, or to LBA n - 16
  // on disk 2, passes, and the third configuration write succeeds.
  EmuOk(dir_, "fail 1 config-write --disk 2 --times 2");
  EXPECT_TRUE(host.Write(0, n - 15, s));
  EXPECT_TRUE(host.Write(1, n - 16, s)) << "not the configuration sector";
  EXPECT_FALSE(host.Write(1, n - 15, s));
  EXPECT_FALSE(host.Write(1, n - 15, s));
  EXPECT_TRUE(host.Write(1, n - 15, s));

  // The list fault empties one identifier list only. Used-up faults are dropped from the
  // enclosure's state.
  EmuOk(dir_, "fail 1 list");
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(List().size(), 1u);
  EXPECT_TRUE(test::Show(dir_)["enclosures"][0]["faults"].empty());
}

TEST_F(FirmwareTest, HangsHoldTheCommandsAimedAtAfterTheyTookEffect) {
  const std::uint64_t n = 20000;
  Host held = Enclosure(n, n);
  Host other = Enclosure(n, 0);
  std::vector<std::int64_t> slept;
  // The sleeper records each requested wait in microseconds instead of sleeping, so the holds can
  // be checked without real delay.
  emulator_.SetSleeper([&](std::int64_t us, std::chrono::steady_clock::time_point) { slept.push_back(us); });
  EmuOk(dir_, "hang 1 config-write --disk 2 --ms 5000 --times 2");
  // The first command to enclosure 1, here the register read, takes the 7 ms hold. The 5 s holds
  // fall only on disk 2's configuration writes, two of them, while the other enclosure, disk 1 and
  // LBA n - 16 go unheld.
  EmuOk(dir_, "hang 1 --ms 7");  // the enclosure's next command, of any kind
  Sector s = Filled(0x5A);
  EXPECT_TRUE(held.Register(0x720F));
  EXPECT_TRUE(other.Write(0, n - 15, s)) << "another enclosure";
  EXPECT_TRUE(held.Write(0, n - 15, s)) << "the other disk";
  EXPECT_TRUE(held.Write(1, n - 16, s)) << "not the configuration sector";
  EXPECT_TRUE(held.Write(1, n - 15, s));
  Sector back{};
  EXPECT_TRUE(held.Read(1, n - 15, back));
  // The held write takes effect before the wait, so the read-back already sees it.
  EXPECT_EQ(back, s) << "a held write is written at once";
  EXPECT_TRUE(held.Write(1, n - 15, s));
  EXPECT_TRUE(held.Write(1, n - 15, s)) << "held twice only";
  EXPECT_EQ(slept, (std::vector<std::int64_t>{7'000, 5'000'000, 5'000'000}));
  EXPECT_TRUE(test::Show(dir_)["enclosures"][0]["hangs"].empty());

  // The enclosure's identifier list waits too.
  EmuOk(dir_, "hang 2 list --ms 40");
  // A hang on the list delays it by 40 ms but still returns both enclosures.
  EXPECT_EQ(List().size(), 2u);
  EXPECT_EQ(slept.back(), 40'000);
}

TEST_F(FirmwareTest, LatencyIsSpentOnEveryCommandOfItsEnclosure) {
  Host slow = Enclosure(20000, 0);
  Host fast = Enclosure(20000, 0);
  // Latency is set for enclosure 1 only: each of its commands sleeps 1000 µs and the other
  // enclosure's commands none. Setting it back to 0 stops the sleeps.
  EmuOk(dir_, "set 1 --latency-us 1000");
  std::vector<std::int64_t> slept;
  // The round trip is counted from the moment the call came in, not from the end of its work.
  std::vector<bool> sinceInsideCall;
  auto callStart = std::chrono::steady_clock::now();
  emulator_.SetSleeper([&](std::int64_t us, std::chrono::steady_clock::time_point since) {
    slept.push_back(us);
    // `since` must lie between callStart and the sleeper call, that is within the command's own
    // call. callStart is reset before the second command so the check holds per call.
    sinceInsideCall.push_back(since >= callStart && since <= std::chrono::steady_clock::now());
  });
  Sector s;
  EXPECT_TRUE(slow.Read(0, 0, s));
  callStart = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow.Register(0x720F));
  EXPECT_TRUE(fast.Read(0, 0, s));
  EXPECT_EQ(slept, (std::vector<std::int64_t>{1000, 1000}));
  EXPECT_EQ(sinceInsideCall, (std::vector<bool>{true, true}));
  EmuOk(dir_, "set 1 --latency-us 0");
  EXPECT_TRUE(slow.Read(0, 0, s));
  EXPECT_EQ(slept.size(), 2u);
}

TEST_F(FirmwareTest, TraceRecordsEveryCall) {
  const std::string tracePath = dir_ + "/trace.jsonl";
  test::ScopedEnv trace("DUOMARK_EMU_TRACE", tracePath);
  Host host = Enclosure(20000, 0);
  List();
  EXPECT_TRUE(host.Write(0, 2, Filled(0xAB)));
  Sector identify;
  EXPECT_FALSE(host.Identify(1, identify));
  EXPECT_EQ(emulator_.Uncalled("KVSafeRemove"), 0);

  std::ifstream in(tracePath);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  // Four calls give four lines: the list, the write, the identify and the Uncalled query for
  // KVSafeRemove.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["call"], "GetUsbIdList");
  EXPECT_EQ(lines[0]["result"], 1);

  const auto& write = lines[1];
  EXPECT_EQ(write["call"], "KVScsiCdbPassThroughEx");
  EXPECT_EQ(write["device"], Identifier(1));
  EXPECT_EQ(write["direction"], 0);
  EXPECT_EQ(write["cdb"], "85 0B 03 00 00 00 01 00 02 00 00 00 00 40 34 00");
  EXPECT_EQ(write["length"], 512);
  const std::string data = write["data"].get<std::string>();
  // Each of the 512 data bytes is written as two hex digits plus a separator, without a trailing
  // one: 3 * 512 - 1 = 1535 characters.
  EXPECT_EQ(data.size(), 512 * 3 - 1);
  EXPECT_EQ(data.substr(0, 6), "AB AB ");
  EXPECT_EQ(write["result"], 1);

  EXPECT_EQ(lines[2]["call"], "ATACBExecuteEx");
  EXPECT_EQ(lines[2]["atacb"], "01 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 10 EC 00 00 00 00");
  EXPECT_EQ(lines[2]["length"], 512);
  // The traced call returns 1 even though Identify reported no disk on port 1, so the command's
  // failure is carried apart from the call's result.
  EXPECT_EQ(lines[2]["result"], 1);
  EXPECT_EQ(lines[3]["call"], "KVSafeRemove");
  EXPECT_EQ(lines[3]["result"], 0);
}

}  // namespace
}  // namespace duomark::emu
