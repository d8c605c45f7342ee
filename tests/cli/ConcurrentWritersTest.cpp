// Several programs writing to one enclosure at once, as users and scripts start them:
// real processes on real time, with the library slowed so that their work overlaps.
// The emulator's trace names the process of every call.
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "bridge/Commands.h"
#include "model/Identifiers.h"
#include "bridge/EnclosureLockFolder.h"
#include "platform/EnclosureLock.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/Spawn.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempFolder.h"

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

  // Starts `args` through `env` with these changes to the environment first.
  Child StartInEnvironment(const std::vector<std::string>& changes, const std::vector<std::string>& args) {
    std::vector<std::string> words = changes;
    words.push_back(DUOMARK_CLI_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    return StartProgram(words, "/usr/bin/env");
  }

  // A writer of `args` that holds the enclosure's lock for 3 s: its first
  // configuration write takes effect at once and answers late. Returns once that
  // write is on disk 1, started by `start`.
  Child StartHeldWriter(const std::function<Child()>& start) {
    std::filesystem::remove(tracePath_);
    const Sector before = ConfigSector(1, 1);
    Emu("hang 1 config-write --ms 3000");
    Child writer = start();
    EXPECT_TRUE(WaitFor([&] { return ConfigSector(1, 1) != before; })) << Text(writer.err);
    return writer;
  }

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
  EXPECT_FALSE(platform::EnclosureLock::Acquire(EnclosureLockFolder(error).value(), key, "test", 0, who, error));
  EXPECT_EQ(who, "duomark (pid " + std::to_string(holder.pid) + ")");

  kill(holder.pid, SIGKILL);
  EXPECT_EQ(Finish(holder.pid), 128 + SIGKILL);
  EXPECT_TRUE(platform::EnclosureLock::Acquire(EnclosureLockFolder(error).value(), key, "test", 0, who, error)) << error;

  ASSERT_TRUE(WaitFor([&] {
    const Child list = StartProgram({"list"});
    return Finish(list.pid) == 0 && Contains(Text(list.out), "MIR0001");
  }));
  const Child next = StartProgram({"create", "1", "raid1", "--yes", "--wait-lock", "1"});
  EXPECT_EQ(Finish(next.pid), 0) << Text(next.err);
  EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], kModeRaid1);
}

// The lock belonged to the environment: a writer without XDG_RUNTIME_DIR (cron, sudo,
// ssh), or with another one or another TMPDIR, took a lock of its own and wrote into
// the middle of another writer's change.
TEST_F(ConcurrentWriters, WritersInDifferentEnvironmentsMeetOneLock) {
  const duomark::testing::TempFolder otherRuntime, otherTemp;
  ::chmod(otherRuntime.Path().c_str(), 0700);
  const std::vector<std::vector<std::string>> environments = {
      {"-u", "XDG_RUNTIME_DIR"},
      {"XDG_RUNTIME_DIR=" + otherRuntime.Path().string()},
      {"-u", "XDG_RUNTIME_DIR", "TMPDIR=" + otherTemp.Path().string(), "TZ=Asia/Tokyo"},
  };
  const char* modes[] = {"raid1", "raid0"};
  for (std::size_t i = 0; i < environments.size(); ++i) {
    std::string described;
    for (const std::string& word : environments[i]) described += word + " ";
    SCOPED_TRACE(described);
    const std::string mode = modes[i % 2];
    const Child create = StartHeldWriter([&] { return StartProgram({"create", "1", mode, "--yes"}); });
    const Child del = StartInEnvironment(environments[i], {"delete", "1", "--yes", "--wait-lock", "1"});
    EXPECT_EQ(Finish(del.pid), 5) << Text(del.err);
    EXPECT_TRUE(Contains(Text(del.err), "is being changed by duomark (pid " + std::to_string(create.pid) + ")"))
        << Text(del.err);
    EXPECT_EQ(Finish(create.pid), 0) << Text(create.err);
    ExpectNoInterleaving(Writes());
    const int code = mode == "raid1" ? kModeRaid1 : kModeRaid0;
    EXPECT_EQ(ConfigSector(1, 1)[sector::kRaidMode], code);
    EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], code);
  }
}

// The packaged system service has a /tmp of its own (PrivateTmp=yes). Its delete and an
// administrator's create both went ahead, and left a mirror on one disk only.
TEST_F(ConcurrentWriters, AServiceWithAPrivateTmpMeetsAnAdministratorsWriter) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace with a /tmp of its own needs root";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m does not work here";
  ASSERT_EQ(Finish(StartProgram({"create", "1", "raid1", "--yes"}).pid), 0);
  // As systemd starts the service: a /tmp of its own and no XDG_RUNTIME_DIR. Its state
  // folder lies outside /tmp (the service's is /var/lib/...): it is mounted back in, from
  // the folder the shell still stands in (a canonical path would name the new /tmp's).
  const std::string service =
      "cd \"$1\" && mount -t tmpfs tmpfs /tmp && mkdir -p \"$1\" && mount --no-canonicalize --bind . \"$1\" && "
      "shift && "
      "exec env -u XDG_RUNTIME_DIR \"$@\"";
  const Child del = StartHeldWriter([&] {
    return StartProgram({"-m", "sh", "-c", service, "sh", Dir(), DUOMARK_CLI_PROGRAM, "delete", "1", "--yes"},
                        "/usr/bin/unshare");
  });
  const Child create = StartProgram({"create", "1", "raid0", "--yes", "--wait-lock", "0"});
  EXPECT_EQ(Finish(create.pid), 5) << Text(create.err);
  EXPECT_EQ(Finish(del.pid), 0) << Text(del.err);
  ExpectNoInterleaving(Writes());
  EXPECT_EQ(ConfigSector(1, 1), Sector{});
  EXPECT_EQ(ConfigSector(1, 2), Sector{});
}

// For a user without XDG_RUNTIME_DIR the locks lay in <temp>/tarnwick-duomark-<uid>:
// another user who made that folder first made every write of theirs "busy".
TEST_F(ConcurrentWriters, AnotherUsersFolderInTheTemporaryFolderBlocksNoWrite) {
  const duomark::testing::OtherUser other;
  if (!other.Available()) GTEST_SKIP() << other.Reason();
  // A temporary folder as /tmp is: anyone may make a folder in it.
  const duomark::testing::TempFolder temp;
  ASSERT_EQ(::chmod(temp.Path().c_str(), 01777), 0);
  const std::string squatted = temp.File("tarnwick-duomark-" + std::to_string(::geteuid()));
  ASSERT_EQ(other.Run("mkdir -m 0777 " + duomark::testing::OtherUser::Quoted(squatted)), 0);

  const Child create = StartInEnvironment({"-u", "XDG_RUNTIME_DIR", "TMPDIR=" + temp.Path().string()},
                                          {"create", "1", "raid1", "--yes", "--wait-lock", "0"});
  EXPECT_EQ(Finish(create.pid), 0) << Text(create.err);
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(ConfigSector(1, 2)[sector::kRaidMode], kModeRaid1);
}

}  // namespace
}  // namespace duomark::cli::test
#endif
