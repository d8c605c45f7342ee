// Several programs writing to one enclosure at once, as users and scripts start them:
// real processes on real time, with the library slowed so that their work overlaps.
// The emulator's trace names the process of every call.
#ifndef _WIN32
#include <signal.h>

#include <filesystem>
#include <map>

#include "bridge/Commands.h"
#include "model/Identifiers.h"
#include "platform/EnclosureLock.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/Spawn.h"

namespace duomark::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One configuration write or warm boot, by the process that sent it.
struct Write {
  long process = 0;
  bool warmBoot = false;
};

class ConcurrentWriters : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (HasFatalFailure()) return;
    // These processes run on real time.
    std::filesystem::remove(Dir() + "/" + emu::kFakeClockFile);
    AddEnclosure("MIR0001");
    Emu("set 1 --boot-delay 300 --latency-us 2000");
  }

  struct Child {
    pid_t pid = -1;
    std::string out, err;
  };
  Child StartProgram(const std::vector<std::string>& args, const std::string& program = DUOMARK_CLI_PROGRAM) {
    Child child;
    const std::string base = Dir() + "/child" + std::to_string(children_++);
    child.out = base + ".out";
    child.err = base + ".err";
    child.pid = Start(args, child.out, child.err, program);
    EXPECT_GT(child.pid, 0);
    return child;
  }

  // A mirror whose disk 2 is pulled: every status update wants to stamp disk 1.
  void MakeDegradedMirror() {
    ASSERT_EQ(Finish(StartProgram({"create", "1", "raid1", "--yes"}).pid), 0);
    std::filesystem::remove(tracePath_);
    Emu("pull 1 2");
  }

  // A delete started beside `other`, which is stopped with `signal` once the delete is
  // over. Their writes never interleave, and disk 1 holds what the delete's exit says.
  void ExpectDeleteBeside(const Child& other, int signal) {
    const Child del = StartProgram({"delete", "1", "--yes"});
    const int code = Finish(del.pid);
    kill(other.pid, signal);
    const int otherCode = Finish(other.pid);
    if (signal == SIGTERM) {
      EXPECT_EQ(otherCode, 0) << Text(other.err);
    }

    ExpectNoInterleaving(Writes());
    const Sector disk1 = ConfigSector(1, 1);
    if (code == 0) {
      // No stamp came after the delete to bring the mirror back.
      EXPECT_EQ(disk1, Sector{});
    } else {
      EXPECT_EQ(code, 5) << Text(del.err);
      EXPECT_EQ(disk1[sector::kRaidMode], kModeRaid1);
    }
  }
  static std::string Text(const std::string& path) { return emu::test::ReadFile(path); }

  // The writes and warm boots in the order the library received them.
  std::vector<Write> Writes() {
    std::vector<Write> writes;
    std::istringstream lines(emu::test::ReadFile(tracePath_));
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json call = nlohmann::json::parse(line);
      const std::string cdb = call.value("cdb", "");
      const bool warmBoot = cdb.rfind("FF 05 40", 0) == 0;
      if (!call.contains("data") && !warmBoot) continue;
      writes.push_back({call.value("process", 0L), warmBoot});
    }
    return writes;
  }

  // Every process's writes come as one run: no other process's write falls between them.
  static void ExpectNoInterleaving(const std::vector<Write>& writes) {
    std::vector<long> runs;
    for (const Write& w : writes)
      if (runs.empty() || runs.back() != w.process) runs.push_back(w.process);
    std::map<long, int> runsOf;
    for (long process : runs) ++runsOf[process];
    for (const auto& [process, count] : runsOf) EXPECT_EQ(count, 1) << "process " << process << " wrote in " << count << " runs";
  }

  int children_ = 0;
};

TEST_F(ConcurrentWriters, TwoCreatesWriteOneAfterTheOther) {
  const Child raid0 = StartProgram({"create", "1", "raid0", "--yes"});
  const Child raid1 = StartProgram({"create", "1", "raid1", "--yes"});
  const int code0 = Finish(raid0.pid);
  const int code1 = Finish(raid1.pid);

  const std::vector<Write> writes = Writes();
  ExpectNoInterleaving(writes);
  ASSERT_FALSE(writes.empty());
  // Whoever wrote last decided the mode, said so, and both members hold it.
  const bool raid0Last = writes.back().process == raid0.pid;
  EXPECT_EQ(raid0Last ? code0 : code1, 0);
  const int mode = raid0Last ? kModeRaid0 : kModeRaid1;
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRaidMode], mode);
  EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], mode);
  // The other one either ran wholly before, or changed nothing and said why.
  const Child& other = raid0Last ? raid1 : raid0;
  const int otherCode = raid0Last ? code1 : code0;
  if (otherCode != 0) {
    EXPECT_EQ(otherCode, 5) << Text(other.err);
    EXPECT_TRUE(Contains(Text(other.err), "is being changed by duomark (pid ")) << Text(other.err);
    EXPECT_TRUE(Contains(Text(other.err), "nothing was written")) << Text(other.err);
    for (const Write& w : writes) EXPECT_NE(w.process, other.pid);
  }
}

TEST_F(ConcurrentWriters, ADeleteBesideAWatchThatStampsTheSurvivor) {
  MakeDegradedMirror();
  ExpectDeleteBeside(StartProgram({"watch"}), SIGTERM);
}

#ifdef DUOMARK_WINDOW_PROGRAM
TEST_F(ConcurrentWriters, ADeleteBesideTheWindowThatStampsTheSurvivor) {
  MakeDegradedMirror();
  emu::test::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  // The window shows the first enclosure at once, with its status update's stamp (and
  // then the degrade box, which it keeps open until it is killed).
  ExpectDeleteBeside(StartProgram({}, DUOMARK_WINDOW_PROGRAM), SIGKILL);
}
#endif

TEST_F(ConcurrentWriters, AKilledHolderLeavesNoLockBehind) {
  const IdentifierList listed = ReadIdentifierList();
  ASSERT_TRUE(listed.slots[0].has_value());
  const std::string key = EnclosureKey(*listed.slots[0]);
  // It holds the lock while it waits for the enclosure's return.
  Emu("set 1 --boot-delay 4000");
  const Child holder = StartProgram({"create", "1", "raid0", "--yes"});
  ASSERT_TRUE(WaitFor([&] { return Contains(Text(holder.err), "to return from its restart"); })) << Text(holder.err);

  std::string who, error;
  EXPECT_FALSE(platform::EnclosureLock::Acquire(key, "test", 0, who, error));
  EXPECT_EQ(who, "duomark (pid " + std::to_string(holder.pid) + ")");

  kill(holder.pid, SIGKILL);
  EXPECT_EQ(Finish(holder.pid), 128 + SIGKILL);
  EXPECT_TRUE(platform::EnclosureLock::Acquire(key, "test", 0, who, error)) << error;

  ASSERT_TRUE(WaitFor([&] {
    const Child list = StartProgram({"list"});
    return Finish(list.pid) == 0 && Contains(Text(list.out), "MIR0001");
  }));
  const Child next = StartProgram({"create", "1", "raid1", "--yes", "--wait-lock", "1"});
  EXPECT_EQ(Finish(next.pid), 0) << Text(next.err);
  EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], kModeRaid1);
}

}  // namespace
}  // namespace duomark::cli::test
#endif
