// create, delete, rebuild and progress against the emulated enclosures, start to
// finish, with their questions, rules and exit codes.
#include "tests/cli/CliFixture.h"

#include <algorithm>

#include "bridge/Commands.h"
#include "bridge/EnclosureLockFolder.h"
#include "emulator/Platform.h"
#include "model/Identifiers.h"
#include "platform/EnclosureLock.h"

namespace duomark::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class OperationCommand : public CliTest {
 protected:
  nlohmann::ordered_json Status(int enclosure) { return RunJson({"status", std::to_string(enclosure), "--json"}); }
  void DegradedMirrorWithPartnerBack() {
    AddEnclosure("MIR0001");
    RunOk({"create", "1", "raid1", "--yes"});
    MakeDisk2Stale(1);
  }
};

TEST_F(OperationCommand, CreateAsksTheWindowsQuestionAndWaitsForTheNewStatus) {
  AddEnclosure("MIR0001");
  prompter.interactive = true;
  prompter.answers = {true};
  const CliRun run = Run({"create", "1", "raid1"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(prompter.asked, (std::vector<std::string>{"Warning: All Data on Disk will be lost. Proceed?"}));
  // The status printed is the one after the enclosure came back from its warm boot.
  EXPECT_TRUE(Contains(run.out, "RAID Status: RAID 1, 465 GB")) << run.out;
  EXPECT_GE(clock.NowMs(), 1500);
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(Status(1)["mode_code"], 2);
}

TEST_F(OperationCommand, Over2TBAsksItsOwnQuestionFirst) {
  AddEnclosure("BOX0001");
  prompter.interactive = true;
  prompter.answers = {true, true};
  const CliRun run = Run({"create", "1", "jbod", "--over-2tb", "--no-wait"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(prompter.asked, (std::vector<std::string>{
                                "Warning: Windows XP x32 not support more than 2TB HDD. Continue?",
                                "Warning: All Data on Disk will be lost. Proceed?"}));
  const Sector jbod = ConfigSector(1, 1);
  EXPECT_EQ(jbod[sector::kRaidMode], kModeJbod);
  EXPECT_EQ(jbod[sector::kOver2TB], 1);
}

TEST_F(OperationCommand, DestructiveCommandsAreRefusedUnlessConfirmed) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  const Sector before = ConfigSector(1, 1);
  struct Case {
    std::vector<std::string> args;
    bool interactive;
  };
  const Case cases[] = {
      {{"create", "1", "raid0"}, false},
      {{"create", "1", "raid0"}, true},  // answered no
      {{"delete", "1"}, false},
      {{"delete", "1"}, true},
  };
  for (const Case& c : cases) {
    prompter.interactive = c.interactive;
    prompter.asked.clear();
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.code, 3) << c.args[0] << " interactive=" << c.interactive;
    EXPECT_EQ(prompter.asked.size(), c.interactive ? 1u : 0u);
    if (!c.interactive) {
      EXPECT_TRUE(Contains(run.err, "--yes")) << run.err;
    }
  }
  EXPECT_EQ(ConfigSector(1, 1), before);
  EXPECT_EQ(Status(1)["mode_code"], 2);
}

TEST_F(OperationCommand, WindowRulesAreEnforcedWithAClearMessage) {
  AddEnclosure("MIR0001");
  AddEnclosure("ONE0002", k500GB, 0);
  RunOk({"create", "1", "raid1", "--yes"});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"create", "2", "raid0", "--yes"}, "RAID 0 needs both disks"},
      {{"create", "1", "jbod", "--yes"}, "--over-2tb"},
      {{"rebuild", "1", "--from", "1", "--yes"}, "is healthy; there is nothing to rebuild"},
      {{"rebuild", "2", "--from", "1", "--yes"}, "Attention! There should be two disks with at least one RAID1 disk"},
      {{"delete", "1", "--disk", "2", "--yes"}, "Delete the whole array with: duomark delete 1"},
      {{"delete", "2", "--yes"}, "holds no RAID information"},
      {{"progress", "1"}, "is not rebuilding"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
  EXPECT_EQ(Status(1)["mode_code"], 2);
}

TEST_F(OperationCommand, RebuildOntoASmallerDiskIsRefused) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  Emu("pull 1 2");
  RunOk({"status", "1"});
  Emu("add-disk 1 2 --sectors " + std::to_string(k250GB) + " --model SMALL --serial S0001");
  const CliRun run = Run({"rebuild", "1", "--from", "1", "--yes"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.err, "Enclosure SN MIR0001: Disk 2 (" + std::to_string(k250GB) +
                                    " sectors) cannot hold the array on disk 1 (" + std::to_string(k500GB - 16) +
                                    " sectors and 16 reserved)."))
      << run.err;
  // The other direction has no RAID 1 sector to copy from.
  const CliRun back = Run({"rebuild", "1", "--from", "2", "--yes"});
  EXPECT_EQ(back.code, 1);
  EXPECT_TRUE(Contains(back.err, "Disk 2 holds no RAID 1 configuration")) << back.err;
}

// A target 1 to 15 sectors short passed the old size rule, and the rebuild then wrote a
// smaller array size: the end of the volume, where a GPT keeps its backup, was lost.
TEST_F(OperationCommand, RebuildOntoATargetAFewSectorsShortIsRefused) {
  for (const std::uint64_t shortBy : {1, 15}) {
    SCOPED_TRACE(shortBy);
    Emu("init");
    AddEnclosure("MIR0001");
    RunOk({"create", "1", "raid1", "--yes"});
    Emu("pull 1 2");
    RunOk({"status", "1"});
    Emu("add-disk 1 2 --sectors " + std::to_string(k500GB - shortBy) + " --model SHORT --serial S0001");
    const Sector before1 = ConfigSector(1, 1);
    const CliRun run = Run({"rebuild", "1", "--from", "1", "--yes"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(Contains(run.err, "cannot hold the array on disk 1")) << run.err;
    EXPECT_EQ(ConfigSector(1, 1), before1);
  }
}

// A member whose IDENTIFY failed reads as having last LBA 0. The configuration then got
// a wrapped array size on its partner before the write to it failed; now nothing is sent.
TEST_F(OperationCommand, UnreadableMemberGetsNothingWrittenToItsPartner) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid0", "--yes"});
  const Sector disk1 = ConfigSector(1, 1);
  const Sector disk2 = ConfigSector(1, 2);
  for (const char* over2TB : {"", "--over-2tb"}) {
    Emu("fail 1 identify --disk 2 --times 1");
    std::vector<std::string> args = {"create", "1", "raid1", "--yes"};
    if (*over2TB) args.push_back(over2TB);
    const CliRun run = Run(args);
    EXPECT_EQ(run.code, 1) << over2TB;
    EXPECT_TRUE(Contains(run.err, "Enclosure SN MIR0001: Disk 2 could not be read; nothing was written.")) << run.err;
    EXPECT_EQ(ConfigSector(1, 1), disk1) << over2TB;
    EXPECT_EQ(ConfigSector(1, 2), disk2) << over2TB;
  }
}

TEST_F(OperationCommand, OperationFailuresReportTheWindowsText) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid0", "--yes"});
  Emu("fail 1 config-write --disk 2");
  const CliRun create = Run({"create", "1", "raid1", "--yes"});
  EXPECT_EQ(create.code, 1);
  EXPECT_TRUE(Contains(create.err, "Error! Could not create RAID.")) << create.err;
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRaidMode], kModeRaid1);  // written before the failure
  EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], kModeRaid0);

  Emu("fail 1 config-write --disk 1");
  const CliRun del = Run({"delete", "1", "--yes"});
  EXPECT_EQ(del.code, 1);
  EXPECT_TRUE(Contains(del.err, "Delete Raid Fail!")) << del.err;
}

TEST_F(OperationCommand, BadUsageAndUnknownEnclosures) {
  AddEnclosure("MIR0001");
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"create", "1", "raid5", "--yes"}, 2},
      {{"create", "1"}, 2},
      {{"delete", "1", "--disk", "3"}, 2},
      {{"rebuild", "1", "--yes"}, 2},
      {{"watch", "--interval", "0"}, 2},
      {{"status", "2"}, 4},
      {{"status", "0"}, 4},
      {{"status", "NOSUCH"}, 4},
      {{"create", "7", "raid1", "--yes"}, 4},
      {{"dump", "mir0001"}, 0},  // a serial matches regardless of case
      {{"status", "0xMIR0001"}, 0},
      {{"--help"}, 0},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.code, c.code) << (c.args.empty() ? std::string("(none)") : c.args[0]) << ": " << run.err;
  }
}

// "nan" passed CLI11's own checks (it fails every comparison) and made watch poll the bus
// without pause. Every number is finite and in its range, or the command is bad usage
// with one short line that says which.
TEST_F(OperationCommand, NumbersOnTheCommandLineAreFiniteAndInRange) {
  AddEnclosure("MIR0001");
  // A value taken by mistake runs its command, which stops at once.
  stopRequested = [] { return true; };
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case refused[] = {
      {{"watch", "--interval", "nan"}, "not a number: nan"},
      {{"watch", "--interval", "inf"}, "not a number: inf"},
      {{"watch", "--interval", "-nan"}, "not a number: -nan"},
      {{"watch", "--interval", "1e999"}, "not a number: 1e999"},
      {{"watch", "--interval", "3s"}, "not a number: 3s"},
      {{"watch", "--interval", ""}, "not a number"},
      {{"watch", "--interval", "0.5"}, "from 1 to 3600"},
      {{"watch", "--interval", "3601"}, "from 1 to 3600"},
      {{"delete", "1", "--disk", "3"}, "from 1 to 2"},
      {{"delete", "1", "--disk", "1.5"}, "not a whole number: 1.5"},
      {{"dump", "1", "--disk", "nan"}, "not a whole number: nan"},
      {{"rebuild", "1", "--from", "0x1"}, "not a whole number: 0x1"},
      {{"rebuild", "1", "--from", "two"}, "not a whole number: two"},
  };
  for (const Case& c : refused) {
    const CliRun run = Run(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("duomark: ", 0), 0u) << run.err;
  }
  // The ends of the range are taken.
  for (const char* interval : {"1", "3600", "2.5"}) EXPECT_EQ(Run({"watch", "--interval", interval}).code, 0) << interval;
}

TEST_F(OperationCommand, DeleteBlanksTheArrayAndKeepsAHealthyMirrorsBootArea) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  Sector data{};
  data.fill(0x5A);
  {
    std::fstream image(ImagePath(1, 1), std::ios::binary | std::ios::in | std::ios::out);
    image.write(reinterpret_cast<const char*>(data.data()), 512);
  }
  const std::string out = RunOk({"delete", "1", "--yes"});
  EXPECT_EQ(ConfigSector(1, 1), Sector{});
  EXPECT_EQ(ConfigSector(1, 2), Sector{});
  EXPECT_EQ(ReadImage(1, 1, 0), data);  // a consistent mirror keeps LBA 0
  EXPECT_TRUE(Contains(out, "RAID Status: JBOD")) << out;
}

TEST_F(OperationCommand, DeleteOneDiskOfADegradedMirror) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  Emu("pull 1 2");
  prompter.interactive = true;
  prompter.answers = {true};
  const CliRun run = Run({"delete", "1", "--disk", "1", "--no-wait"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(prompter.asked, (std::vector<std::string>{"Warning: All Data on Disk will be lost. Proceed?"}));
  EXPECT_EQ(ConfigSector(1, 1), Sector{});
  clock.SleepMs(2000);  // the warm boot's end
  EXPECT_EQ(Status(1)["disks"][0]["sector_valid"], false);
}

TEST_F(OperationCommand, RebuildStartToFinish) {
  DegradedMirrorWithPartnerBack();
  const nlohmann::ordered_json before = Status(1);
  ASSERT_EQ(before["degraded"], true);

  prompter.interactive = true;
  prompter.answers = {true};
  const CliRun run = Run({"rebuild", "1", "--from", "1"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(prompter.asked, (std::vector<std::string>{
                                "Warning: Copy Data From Disk 1 to Disk 2. All Data on Disk 2 will be lost. Continue?"}));
  EXPECT_TRUE(Contains(run.out, "RAID 1(Rebuilding)")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Rebuilding: Disk 1 -> Disk 2")) << run.out;
  EXPECT_EQ(run.out.rfind("Enclosure SN MIR0001: RAID 1 rebuilt from disk 1 onto disk 2; the data on disk 2 is "
                          "lost.\n",
                          0),
            0u)
      << run.out;
  EXPECT_TRUE(Contains(run.out, "Done: enclosure SN MIR0001 rebuilds disk 2 from disk 1; follow it with: duomark "
                                "progress MIR0001\n"))
      << run.out;

  const nlohmann::ordered_json rebuilding = Status(1);
  EXPECT_EQ(rebuilding["rebuilding"], true);
  EXPECT_EQ(rebuilding["rebuild_source_disk"], 1);

  // 100000 sectors a second: the rate is known from the two readings of one call.
  const CliRun once = Run({"progress", "1"});
  ASSERT_EQ(once.code, 0) << once.err;
  EXPECT_TRUE(Contains(once.out, "51.2 MB/s")) << once.out;
  EXPECT_TRUE(Contains(once.out, " left")) << once.out;

  Emu("set 1 --rebuild-rate 400000000");
  const CliRun follow = Run({"progress", "1", "--follow"});
  ASSERT_EQ(follow.code, 0) << follow.err;
  EXPECT_TRUE(Contains(follow.out, "100.0 %")) << follow.out;
  EXPECT_TRUE(Contains(follow.out, "Rebuild Finished!")) << follow.out;
  // The members' rebuild state is cleared as the window clears it.
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildState], 0);
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildMark], 0);

  const nlohmann::ordered_json after = Status(1);
  EXPECT_EQ(after["rebuilding"], false);
  EXPECT_EQ(after["degraded"], false);
  EXPECT_EQ(after["mode_code"], 2);
}

TEST_F(OperationCommand, ALargerSourceAsksTheSizeQuestionSecond) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  // Disk 2's sector claims a mirror of half the size: the pair disagrees.
  Sector half = ConfigSector(1, 2);
  const std::uint64_t halfSize = (k500GB - 16) / 2;
  for (int i = 0; i < 8; ++i) half[sector::kArraySize + i] = static_cast<std::uint8_t>(halfSize >> (8 * i));
  WriteConfigSector(1, 2, half);
  const Sector before1 = ConfigSector(1, 1);

  prompter.interactive = true;
  prompter.answers = {true, false};
  const CliRun run = Run({"rebuild", "1", "--from", "1"});
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_EQ(prompter.asked,
            (std::vector<std::string>{
                "Warning: Copy Data From Disk 1 to Disk 2. All Data on Disk 2 will be lost. Continue?",
                "Warning: From Large HDD to Small one, data may be losted. Continue?"}));
  EXPECT_EQ(ConfigSector(1, 1), before1);
  EXPECT_EQ(ConfigSector(1, 2), half);
}

TEST_F(OperationCommand, WhileRebuilding) {
  DegradedMirrorWithPartnerBack();
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  const CliRun again = Run({"rebuild", "1", "--from", "1", "--yes"});
  EXPECT_EQ(again.code, 1);
  EXPECT_TRUE(Contains(again.err, "is rebuilding already")) << again.err;

  // Deleting the array asks the rebuild question instead.
  prompter.interactive = true;
  const CliRun del = Run({"delete", "1"});
  EXPECT_EQ(del.code, 3);
  EXPECT_EQ(prompter.asked, (std::vector<std::string>{"Warning: Currently at Rebuilding State. Continue?"}));

  Emu("fail 1 progress");
  const CliRun progress = Run({"progress", "1"});
  EXPECT_EQ(progress.code, 1);
  EXPECT_TRUE(Contains(progress.err, "Error")) << progress.err;
}

// create and delete exited 0 and showed the new mode while the bridge still exported
// the old volume. Each says the configuration was written and asks for a power-cycle.
TEST_F(OperationCommand, FailedWarmBootIsReported) {
  AddEnclosure("MIR0001");
  AddEnclosure("MIR0002");
  RunOk({"create", "1", "raid1", "--yes"});
  RunOk({"create", "2", "raid0", "--yes"});
  MakeDisk2Stale(1);
  struct Case {
    std::vector<std::string> args;
    int enclosure;
    std::uint8_t disk1Mode;
  };
  const Case cases[] = {
      {{"rebuild", "1", "--from", "1", "--yes"}, 1, kModeRaid1},
      {{"create", "2", "raid1", "--yes"}, 2, kModeRaid1},
      {{"delete", "2", "--yes"}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Emu("fail " + std::to_string(c.enclosure) + " warm-boot");
    const CliRun run = Run(c.args);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(Contains(run.err, "Warm Reboot Fail.")) << run.err;
    EXPECT_TRUE(Contains(run.err, "power-cycle")) << run.err;
    EXPECT_FALSE(Contains(run.out, "RAID Status")) << run.out;
    // The configuration itself was written.
    EXPECT_EQ(ConfigSector(c.enclosure, 1)[sector::kRaidMode], c.disk1Mode);
  }
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRebuildMark], 0x80);
}

// A pulled member leaves the progress answer at 0 of 0: following printed 0.0 % every
// 15 s for ever. It ends with the disk named and exit 1; Ctrl-C before the end is 130.
TEST_F(OperationCommand, FollowingEndsWhenAMemberIsPulled) {
  DegradedMirrorWithPartnerBack();
  Emu("set 1 --rebuild-rate 0");
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  const std::int64_t start = clock.NowMs();
  stopRequested = [&] { return clock.NowMs() - start >= 300000; };  // an unnoticed pull would follow for ever
  bool pulled = false;
  clock.onSleep = [&](std::int64_t now) {
    if (!pulled && now - start >= 20000) {
      pulled = true;
      Emu("pull 1 2");
    }
  };
  const CliRun run = Run({"progress", "1", "--follow"});
  clock.onSleep = nullptr;
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.err, "disk 2 of enclosure 1 was removed")) << run.err;
  EXPECT_LT(clock.NowMs() - start, 60000);
}

TEST_F(OperationCommand, FollowingStoppedBeforeTheEndExits130) {
  DegradedMirrorWithPartnerBack();
  Emu("set 1 --rebuild-rate 0");
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  const std::int64_t start = clock.NowMs();
  stopRequested = [&] { return clock.NowMs() - start >= 20000; };
  const CliRun follow = Run({"progress", "1", "--follow"});
  EXPECT_EQ(follow.code, 130) << follow.err;
  const CliRun once = Run({"progress", "1"});  // stopped during its second reading
  EXPECT_EQ(once.code, 130) << once.err;
}

// What a terminal shows of text that returns to the start of its line with \r.
std::string ScreenLines(const std::string& text) {
  std::string screen, line;
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      screen += line + "\n";
      line.clear();
      column = 0;
    } else {
      if (column < line.size()) line[column] = c; else line += c;
      ++column;
    }
  }
  return screen + line;
}

std::vector<std::string> KeysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST_F(OperationCommand, ProgressAsJsonIsOneObjectPerReading) {
  const std::vector<std::string> progressKeys = {"enclosure",    "serial",           "rebuilding",
                                                 "percent",      "current_lba",      "max_lba",
                                                 "bytes_per_second", "seconds_left", "finished", "error"};
  DegradedMirrorWithPartnerBack();
  // Not rebuilding: it printed nothing at all, and a script had only the exit code. Now
  // one object says so, with the same keys, and the exit code stays 1.
  const CliRun idle = Run({"progress", "MIR0001", "--json"});
  EXPECT_EQ(idle.code, 1);
  EXPECT_TRUE(Contains(idle.err, "enclosure 1 is not rebuilding")) << idle.err;
  ASSERT_EQ(std::count(idle.out.begin(), idle.out.end(), '\n'), 1) << idle.out;
  const auto notRebuilding = nlohmann::ordered_json::parse(idle.out);
  EXPECT_EQ(KeysOf(notRebuilding), progressKeys);
  EXPECT_EQ(notRebuilding["enclosure"], 1);
  EXPECT_EQ(notRebuilding["serial"], "MIR0001");
  EXPECT_EQ(notRebuilding["rebuilding"], false);
  EXPECT_TRUE(notRebuilding["percent"].is_null());
  EXPECT_EQ(notRebuilding["finished"], false);

  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  const nlohmann::ordered_json once = RunJson({"progress", "1", "--json"});
  EXPECT_EQ(KeysOf(once), progressKeys);
  EXPECT_EQ(once["rebuilding"], true);
  EXPECT_EQ(once["serial"], "MIR0001");
  EXPECT_EQ(once["max_lba"], k500GB - 17);
  // 100000 sectors a second; the first reading, at the rebuild's start, is LBA 0 with
  // nothing copied yet, and the second the last sector copied: one sector less.
  EXPECT_NEAR(once["bytes_per_second"].get<double>(), 100000.0 * 512, 512.0);
  EXPECT_FALSE(once["finished"].get<bool>());

  Emu("set 1 --rebuild-rate 20000000");
  const CliRun follow = Run({"progress", "1", "--follow", "--json"});
  ASSERT_EQ(follow.code, 0) << follow.err;
  std::istringstream lines(follow.out);
  std::vector<nlohmann::ordered_json> readings;
  for (std::string line; std::getline(lines, line);) readings.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_GE(readings.size(), 3u) << follow.out;
  EXPECT_TRUE(readings[0]["bytes_per_second"].is_null());  // one reading has no rate
  EXPECT_FALSE(readings[1]["bytes_per_second"].is_null());  // the second, a second later, has one
  EXPECT_TRUE(readings.back()["finished"].get<bool>());
  EXPECT_EQ(readings.back()["percent"], 100.0);
}

TEST_F(OperationCommand, FollowDrawsABarOnATerminal) {
  DegradedMirrorWithPartnerBack();
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  Emu("set 1 --rebuild-rate 20000000");  // about 25 s for the whole disk
  outputIsTerminal = true;
  const CliRun run = Run({"progress", "1", "--follow"});
  ASSERT_EQ(run.code, 0) << run.err;
  // Redrawn in place, one poll every 15 s, until the bar is full.
  EXPECT_TRUE(Contains(run.out, "\r[" + std::string(30, '-') + "] ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\r[" + std::string(30, '#') + "] 100.0 %")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\nRebuild Finished!\n")) << run.out;
  // Redrawn over a longer line, nothing of it is left: the screen shows the last bar whole.
  const std::string screen = ScreenLines(run.out);
  const std::string bar = screen.substr(0, screen.find('\n'));
  EXPECT_EQ(bar.rfind("[" + std::string(30, '#') + "] 100.0 %", 0), 0u) << screen;
  EXPECT_EQ(bar.find_last_not_of(' '), bar.find(" left") + 4) << screen;
  // The first drawing has no rate yet; the second, a second later, has one.
  std::vector<std::string> drawings;
  for (std::size_t at = run.out.find('\r'); at != std::string::npos; at = run.out.find('\r', at + 1))
    drawings.push_back(run.out.substr(at + 1, run.out.find('\r', at + 1) - at - 1));
  ASSERT_GE(drawings.size(), 2u) << run.out;
  EXPECT_TRUE(Contains(drawings[0], "-- MB/s")) << drawings[0];
  EXPECT_FALSE(Contains(drawings[1], "-- MB/s")) << drawings[1];
}

TEST_F(OperationCommand, NoWaitAndTheTimeLimit) {
  AddEnclosure("MIR0001");
  const CliRun noWait = Run({"create", "1", "raid1", "--yes", "--no-wait"});
  EXPECT_EQ(noWait.code, 0);
  EXPECT_FALSE(Contains(noWait.out, "RAID Status")) << noWait.out;
  // Numbers follow the list, which changes while the enclosure is away: the serial does not.
  EXPECT_TRUE(Contains(noWait.out, "Enclosure numbers may change while it restarts; address it by its serial: "
                                   "duomark status MIR0001"))
      << noWait.out;
  EXPECT_EQ(clock.NowMs(), 0);
  clock.SleepMs(2000);  // the warm boot's end

  Emu("set 1 --boot-delay 600000");
  const CliRun late = Run({"delete", "1", "--yes"});
  // Written, but not seen back: not a success to report.
  EXPECT_EQ(late.code, 1);
  EXPECT_TRUE(Contains(late.err, "did not return within 60 s of its restart; the change was written but could not "
                                 "be checked"))
      << late.err << late.out;
  EXPECT_GE(clock.NowMs(), 2000 + kReturnTimeLimitMs);
  EXPECT_LT(clock.NowMs(), 600000);
}

TEST_F(OperationCommand, EachChangeNamesTheEnclosureByItsSerialAndTheDataLost) {
  AddEnclosure("MIR0001");
  struct Case {
    std::vector<std::string> args;
    std::string before;  // told before any question
    std::string after;   // once the enclosure is back and checked
  };
  const Case cases[] = {
      {{"create", "1", "raid1", "--yes"},
       "Enclosure SN MIR0001: JBOD -> RAID 1; the data on disk 1 and disk 2 is lost.",
       "Done: enclosure SN MIR0001 is back as RAID 1."},
      // A healthy mirror keeps a whole copy on each disk.
      {{"delete", "MIR0001", "--yes"}, "Enclosure SN MIR0001: RAID 1 -> no array; no disk's data is lost.",
       "Done: enclosure SN MIR0001 is back with no array."},
      {{"create", "mir0001", "raid0", "--yes"},
       "Enclosure SN MIR0001: JBOD -> RAID 0; the data on disk 1 and disk 2 is lost.",
       "Done: enclosure SN MIR0001 is back as RAID 0."},
      {{"delete", "1", "--yes"}, "Enclosure SN MIR0001: RAID 0 -> no array; the data on disk 1 and disk 2 is lost.",
       "Done: enclosure SN MIR0001 is back with no array."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliRun run = Run(c.args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.before) << run.out;
    EXPECT_TRUE(Contains(run.out, c.after + "\n")) << run.out;
  }
}

TEST_F(OperationCommand, AChangeNotFoundAfterTheRestartFails) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  // While the enclosure is away, disk 2 loses what was written to it.
  clock.onSleep = [&](std::int64_t) {
    WriteConfigSector(1, 2, Sector{});
    clock.onSleep = nullptr;
  };
  const CliRun run = Run({"create", "1", "raid0", "--yes"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.err, "duomark: enclosure SN MIR0001 came back without the change: disk 1 holds RAID 0, "
                                "disk 2 holds no RAID information; RAID 0 was written to disk 1 and disk 2\n"))
      << run.err;
  EXPECT_FALSE(Contains(run.out, "Done:")) << run.out;
}

TEST_F(OperationCommand, ARebuildFromTheDiskWithOlderDataAsksOnceMore) {
  DegradedMirrorWithPartnerBack();
  // Disk 1 stayed and was stamped alone: it holds the latest data, though it reads "Old".
  const CliRun status = Run({"status", "1"});
  EXPECT_TRUE(Contains(status.out, "written 2016-01-01 00:00:01 [latest data]")) << status.out;
  EXPECT_TRUE(Contains(status.out, "written 2015-06-07 08:09:10\n")) << status.out;
  const nlohmann::ordered_json json = Status(1);
  EXPECT_EQ(json["disks"][0]["latest_data"], true);
  EXPECT_EQ(json["disks"][1]["latest_data"], false);

  const Sector disk1 = ConfigSector(1, 1);
  prompter.interactive = true;
  prompter.answers = {true, false};
  const CliRun declined = Run({"rebuild", "1", "--from", "2"});
  EXPECT_EQ(declined.code, 3);
  EXPECT_EQ(prompter.asked,
            (std::vector<std::string>{
                "Warning: Copy Data From Disk 2 to Disk 1. All Data on Disk 1 will be lost. Continue?",
                "Warning: Disk 2 was away while disk 1 ran on its own: disk 1 holds the newer data. Copying disk 2 "
                "replaces it. Continue?"}));
  EXPECT_EQ(ConfigSector(1, 1), disk1);

  // From the disk with the newer data there is no such question.
  prompter.asked.clear();
  prompter.answers = {true};
  ASSERT_EQ(Run({"rebuild", "1", "--from", "1", "--no-wait"}).code, 0);
  EXPECT_EQ(prompter.asked.size(), 1u);
}

TEST_F(OperationCommand, AnotherWritersLockMakesItWaitThenGiveUp) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  const Sector before = ConfigSector(1, 1);
  const IdentifierList listed = ReadIdentifierList();
  ASSERT_TRUE(listed.slots[0].has_value());
  std::string holder, error;
  auto lock = platform::EnclosureLock::Acquire(EnclosureLockFolder(error).value(), EnclosureKey(*listed.slots[0]), "tarnwick-duomark", 0, holder, error);
  ASSERT_TRUE(lock) << error;

  const CliRun busy = Run({"create", "1", "raid0", "--yes", "--wait-lock", "0.3"});
  EXPECT_EQ(busy.code, 5);
  const std::string pid = std::to_string(emu::platform::ProcessId());
  EXPECT_TRUE(Contains(busy.err, "enclosure SN MIR0001 is being changed by tarnwick-duomark (pid " + pid +
                                     "); waiting up to 0.3 s"))
      << busy.err;
  EXPECT_TRUE(Contains(busy.err, "duomark: Enclosure SN MIR0001 is being changed by tarnwick-duomark (pid " + pid +
                                     "); nothing was written.\n"))
      << busy.err;
  EXPECT_EQ(ConfigSector(1, 1), before);

  // A status update reads without the lock, and puts off a stamp it cannot write now.
  EXPECT_EQ(Run({"status", "1"}).code, 0);
  lock.reset();
  EXPECT_EQ(Run({"create", "1", "raid0", "--yes", "--wait-lock", "0"}).code, 0);
}

#ifndef _WIN32
// A lock that cannot be had is no other writer: no wait or retry mends it. It says what
// to fix and exits 7, not 5 ("busy"), and nothing is written.
TEST_F(OperationCommand, AnUnusableLockIsNotBusy) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  const Sector before = ConfigSector(1, 1);
  std::string error;
  const std::string locks = EnclosureLockFolder(error).value().path;
  ASSERT_EQ(locks, Dir() + "/locks") << "the emulated enclosures are locked beside them";
  // Someone put a link in the place of the enclosure's lock file.
  for (const auto& entry : std::filesystem::directory_iterator(locks)) {
    std::filesystem::remove(entry.path());
    std::filesystem::create_symlink(Dir() + "/elsewhere", entry.path());
  }

  const CliRun run = Run({"create", "1", "raid0", "--yes", "--wait-lock", "0"});
  EXPECT_EQ(run.code, 7);
  EXPECT_TRUE(Contains(run.err, "Enclosure SN MIR0001 cannot be locked for writing (cannot open the lock " + locks +
                                    "/enclosure-"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "it is a symbolic link: remove it); nothing was written.")) << run.err;
  EXPECT_EQ(ConfigSector(1, 1), before);
  EXPECT_FALSE(std::filesystem::exists(Dir() + "/elsewhere"));
}
#endif

// A rebuild fast enough to end before the enclosure is looked at after its restart was
// reported as "came back without the change", and its end never ran: the source kept the
// firmware's rebuild state. A whole mirror with this rebuild's stamp is success.
TEST_F(OperationCommand, ARebuildThatEndsBeforeTheCheckIsDoneAndItsEndIsRun) {
  DegradedMirrorWithPartnerBack();
  // The enclosure is back 200 ms before the tool next looks: time enough for the whole copy.
  Emu("set 1 --rebuild-rate 20000000000 --boot-delay 1300");
  const CliRun run = Run({"rebuild", "1", "--from", "1", "--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "Done: enclosure SN MIR0001 is a whole RAID 1 again: disk 2 was rebuilt from disk 1.\n"))
      << run.out;
  const Sector source = ConfigSector(1, 1);
  EXPECT_EQ(source[sector::kRebuildMark], 0);
  EXPECT_EQ(source[sector::kRebuildState], 0) << "the end of the rebuild is run as a poll runs it";
  EXPECT_EQ(StampOf(source), StampOf(ConfigSector(1, 2)));
  const nlohmann::ordered_json after = Status(1);
  EXPECT_EQ(after["mode_code"], 2);
  EXPECT_EQ(after["degraded"], false);
  EXPECT_EQ(after["rebuilding"], false);
}

// A member that cannot be read again under the lock is a read failure (exit 1), not
// "changed by another program" (exit 5).
TEST_F(OperationCommand, AMemberUnreadableUnderTheLockIsAReadFailure) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  const Sector disk1 = ConfigSector(1, 1);
  prompter.interactive = true;
  prompter.answers = {true};
  prompter.whileAsked = [this] { Emu("fail 1 config-read --disk 2 --times 1"); };
  const CliRun run = Run({"create", "1", "raid0"});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(Contains(run.err, "duomark: Disk 2 of enclosure SN MIR0001 could not be read before writing; nothing "
                                "was written.\n"))
      << run.err;
  EXPECT_EQ(ConfigSector(1, 1), disk1);
}

// The stamps are local times without a zone. A mirror made in Tokyo whose survivor was
// stamped in New York has its survivor's stamp "earlier": it used to be called the stale
// half, and a rebuild in the right direction asked about copying older data.
TEST_F(OperationCommand, TheHalfThatStayedIsToldWhateverZoneWroteTheStamps) {
  AddEnclosure("MIR0001");
  SetStampTime(ClockAt(2026, 12, 18, 7, 0, 0));
  RunOk({"create", "1", "raid1", "--yes"});
  Emu("pull 1 2");
  SetStampTime(ClockAt(2026, 12, 17, 17, 30, 0));
  RunOk({"status", "1"});
  Emu("insert 1 2");

  const CliRun status = Run({"status", "1"});
  EXPECT_TRUE(Contains(status.out, "[Old], written 2026-12-17 17:30:00 [latest data]\n")) << status.out;
  EXPECT_TRUE(Contains(status.out, "[New], written 2026-12-18 07:00:00\n")) << status.out;
  const nlohmann::ordered_json json = Status(1);
  EXPECT_EQ(json["ages_by"], "survivor");
  EXPECT_EQ(json["disks"][0]["age"], "stayed");
  EXPECT_EQ(json["disks"][0]["latest_data"], true);
  EXPECT_EQ(json["disks"][1]["age"], "returned");
  EXPECT_EQ(json["disks"][1]["latest_data"], false);

  prompter.interactive = true;
  prompter.answers = {true};
  ASSERT_EQ(Run({"rebuild", "1", "--from", "1", "--no-wait"}).code, 0);
  EXPECT_EQ(prompter.asked, (std::vector<std::string>{"Warning: Copy Data From Disk 1 to Disk 2. All Data on Disk 2 "
                                                      "will be lost. Continue?"}));
}

}  // namespace
}  // namespace duomark::cli::test
