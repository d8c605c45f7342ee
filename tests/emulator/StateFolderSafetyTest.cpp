// The state folder decides which files the emulator writes, so only a folder of the
// user's own is used, nothing in it is opened through a link, what it makes is private,
// and a state that could not be saved is never reported as saved.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "EmulatorTestSupport.h"
#include "HostCommands.h"
#include "emulator/BridgeEmulator.h"
#include "emulator/EmulatorState.h"
#include "emulator/EventChannel.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OtherUser.h"

namespace duomark::emu {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every name below `root`, links included but not followed: what a refusal must leave as it was.
std::set<std::string> Entries(const std::string& root) {
  std::set<std::string> names;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return names;
  names.insert(".");
  if (fs::is_symlink(root, ec)) return names;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    names.insert(it->path().lexically_relative(root).string());
  }
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> ListedIdentifiers(BridgeEmulator& emulator) {
  std::vector<char> buffer(256 * 64, 0);
  const int n = emulator.GetUsbIdList(buffer.data(), 256);
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.emplace_back(buffer.data() + 64 * i);
  return ids;
}

// A victim's files the attacks below aim at, in a folder only the victim can enter.
struct PrivateFiles {
  PrivateFiles() {
    fs::permissions(folder.Path(), fs::perms::owner_all, fs::perm_options::replace);
    WriteText(notes, "the victim's private notes, which no emulator has any business with\n");
    WriteText(data, std::string(64 * 1024, 'S'));
  }
  bool Unchanged() const {
    return test::ReadFile(notes) == "the victim's private notes, which no emulator has any business with\n" &&
           test::ReadFile(data) == std::string(64 * 1024, 'S');
  }
  test::TempFolder folder;
  std::string notes = folder.Path() + "/notes.txt";
  std::string data = folder.Path() + "/data.bin";
};

// A state as another user would plant it: one mirror whose rebuild runs from disk 2
// onto disk 1, far enough along that the next look copies all of it.
std::string PlantedState() {
  EmulatorState state;
  state.nextDiskId = 3;
  state.nextEnclosureId = 2;
  Enclosure e;
  e.name = "Dual Bay RAID Enclosure";
  e.serial = "EMU00000001";
  e.identifier = "usb\\vid_d3e7&pid_2b52\\EMU00000001";
  EmulatedDisk disk;
  disk.sectors = 20000;
  disk.model = "CORVANE CV10M";
  disk.serial = "CV0000000001";
  disk.image = "disk-1.img";
  e.disks[0] = disk;
  disk.serial = "CV0000000002";
  disk.image = "disk-2.img";
  e.disks[1] = disk;
  e.rebuild.phase = RebuildState::Phase::Running;
  e.rebuild.source = 1;
  e.rebuild.target = 0;
  e.rebuild.sectors = disk.sectors - 16;
  state.enclosures.push_back(e);
  return ToJson(state).dump();
}

TEST(StateFolderSafety, AFolderPlantedByAnotherUserIsRefusedAndNothingIsWritten) {
  testing::OtherUser attacker;
  if (!attacker.Available()) GTEST_SKIP() << "needs a second user: " << attacker.Reason();
  PrivateFiles victim;
  test::TempFolder shared;  // stands for /tmp: everyone may make things in it
  fs::permissions(shared.Path(), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  const std::string planted = shared.Path() + "/planted.json";
  WriteText(planted, PlantedState());
  const std::string dir = shared.Path() + "/emu";
  ASSERT_EQ(attacker.Run("mkdir -m 755 " + dir + " " + dir + "/disks && cp " + planted + " " + dir +
                         "/state.json && ln -s " + victim.notes + " " + dir + "/state.lock && ln -s " + victim.data +
                         " " + dir + "/disks/disk-1.img && truncate -s 10240000 " + dir + "/disks/disk-2.img"),
            0);
  const std::set<std::string> before = Entries(dir);

  const test::ToolRun show = test::Emu(dir, "show");
  EXPECT_EQ(show.code, 1);
  EXPECT_NE(show.err.find("refusing the emulator folder: " + dir + " belongs to user id " +
                          std::to_string(attacker.Uid())),
            std::string::npos)
      << show.err;
  BridgeEmulator library(dir, {});
  EXPECT_TRUE(ListedIdentifiers(library).empty());
  EventListener listener;
  EXPECT_FALSE(listener.Open(dir));

  EXPECT_TRUE(victim.Unchanged()) << "the planted links were followed";
  EXPECT_EQ(Entries(dir), before);
}

TEST(StateFolderSafety, AFolderOthersMayChangeIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& elsewhere)> make;
    const char* reason;
    const char* given = "";  // appended to the folder's path where it is named
  };
  const auto folder = [](const std::string& path, fs::perms perms) {
    fs::create_directory(path);
    fs::permissions(path, perms, fs::perm_options::replace);
  };
  using P = fs::perms;
  const Case cases[] = {
      {"a folder the group may write", [&](auto& dir, auto&) { folder(dir, P::owner_all | P::group_all); },
       " can be written by other users (mode 0770); chmod 700 makes it private"},
      {"a folder everyone may write",
       [&](auto& dir, auto&) { folder(dir, P::owner_all | P::others_read | P::others_write | P::others_exec); },
       " can be written by other users (mode 0707)"},
      {"a folder that is a link", [](auto& dir, auto& elsewhere) { fs::create_directory_symlink(elsewhere, dir); },
       " is a symbolic link, not a folder of the user's own"},
      // A trailing slash makes the system follow the link; it is not let do so.
      {"a folder that is a link, named with a trailing slash",
       [](auto& dir, auto& elsewhere) { fs::create_directory_symlink(elsewhere, dir); },
       " is a symbolic link, not a folder of the user's own", "//"},
      {"disks/ that is a link",
       [&](auto& dir, auto& elsewhere) {
         folder(dir, P::owner_all);
         fs::create_directory_symlink(elsewhere, dir + "/disks");
       },
       "/disks is a symbolic link"},
      {"events/ that everyone may write",
       [&](auto& dir, auto&) {
         folder(dir, P::owner_all);
         folder(dir + "/events", P::all);
       },
       "/events can be written by other users (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder base;
    const std::string dir = base.Path() + "/emu";
    const std::string elsewhere = base.Path() + "/elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, P::owner_all, fs::perm_options::replace);
    c.make(dir, elsewhere);
    const std::set<std::string> before = Entries(base.Path());

    const test::ToolRun run = test::Emu(dir + c.given, "add-enclosure");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was changed"), std::string::npos) << run.err;
    EventListener listener;
    EXPECT_FALSE(listener.Open(dir + c.given));
    EXPECT_EQ(Entries(base.Path()), before);
  }
}

TEST(StateFolderSafety, NoFileOfTheFolderIsOpenedThroughALink) {
  for (const char* name : {"state.lock", "disks/disk-1.img", "state.json"}) {
    SCOPED_TRACE(name);
    PrivateFiles victim;
    test::TempFolder folder;
    const std::string dir = folder.Path();
    test::EmuOk(dir, "init");
    test::EmuOk(dir, "add-enclosure");
    test::EmuOk(dir, "add-disk 1 1 --sectors 20000");
    BridgeEmulator library(dir, {});
    const auto ids = ListedIdentifiers(library);
    ASSERT_EQ(ids.size(), 1u);
    const std::string target = name == std::string("state.lock") ? victim.notes : victim.data;
    fs::remove(dir + "/" + name);
    fs::create_symlink(target, dir + "/" + name);

    // A sector write, and a change of the state that is then saved.
    BridgeEmulator again(dir, {});
    test::Host host(again, ids[0]);
    EXPECT_FALSE(host.Write(0, 0, test::Filled(0xAB)));
    test::Emu(dir, "set 1 --latency-us 1");
    EXPECT_TRUE(victim.Unchanged());
  }
}

// A socket is bound by a path of at most 107 bytes. Bound through the events folder's
// handle, the path is short and names the folder that was checked, however long the
// state folder's own path is.
TEST(StateFolderSafety, ListenersHearTheEmulatorWhateverTheLengthOfTheFoldersPath) {
  test::TempFolder base;
  const std::string dir = base.Path() + "/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/emu";
  ASSERT_GT(dir.size(), 108u);
  test::EmuOk(dir, "init");
  test::EmuOk(dir, "add-enclosure");
  EventListener listener;
  ASSERT_TRUE(listener.Open(dir));
  test::EmuOk(dir, "unplug 1");
  const auto event = listener.ReadPending();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, DiskEvent::Kind::Removal);
  listener.Close();
  EXPECT_TRUE(fs::is_empty(dir + "/events")) << "the socket is removed with its listener";
}

TEST(StateFolderSafety, WhatTheEmulatorMakesIsPrivateToTheUser) {
  const mode_t oldMask = ::umask(022);
  test::TempFolder base;
  const std::string dir = base.Path() + "/state/emu";
  test::EmuOk(dir, "add-enclosure");  // the first use makes the demo set, disks and all
  EventListener listener;
  ASSERT_TRUE(listener.Open(dir));
  const std::string image = test::EmuOk(dir, "image 1 1");
  const std::string beforeListener = base.Path() + "/listener-first";
  EventListener first;
  ASSERT_TRUE(first.Open(beforeListener));
  ::umask(oldMask);

  const std::pair<std::string, unsigned> expected[] = {
      {dir, 0700},
      {dir + "/disks", 0700},
      {dir + "/events", 0700},
      {dir + "/state.json", 0600},
      {dir + "/state.lock", 0600},
      {image.substr(0, image.size() - 1), 0600},
      {beforeListener, 0700},
      {beforeListener + "/events", 0700},
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(ModeOf(path), mode) << path;
}

TEST(StateFolderSafety, ASaveThatFailsIsReportedAndPrintsNoNumber) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  test::EmuOk(dir, "init");
  EXPECT_EQ(test::EmuOk(dir, "add-enclosure"), "1\n");
  // No file may grow at all: the state's write fails as on a full disk. The signal a
  // process gets for it is ignored, so the write reports the failure instead. The
  // messages go to the pipe of standard output, which the limit does not cover.
  testing::ChildOptions options;
  options.args = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" --dir \"$1\" add-enclosure 2>&1", DUOMARK_EMU_TOOL,
                  dir};
  const testing::ChildResult run = testing::RunChild("/bin/sh", options);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out.rfind("duomark-emu: the emulator state was not saved: cannot write " + dir + "/state.json.tmp", 0), 0u)
      << "a number was printed for an enclosure that was not saved? " << run.out;

  EXPECT_EQ(test::Show(dir)["enclosures"].size(), 1u);
  EXPECT_FALSE(fs::exists(dir + "/state.json.tmp"));
  EXPECT_EQ(test::EmuOk(dir, "add-enclosure"), "2\n") << "the folder works on once there is room";
}

}  // namespace
}  // namespace duomark::emu
