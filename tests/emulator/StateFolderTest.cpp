// Where the emulated enclosures keep their state when nobody names a folder, that the
// folder checked is the folder used, and that a state.json that is too large or holds
// a value out of its range is refused, named, and left alone.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "emulator/BridgeEmulator.h"
#include "emulator/EmulatorState.h"
#include "emulator/EventChannel.h"
#include "emulator/PrivateFolder.h"
#include "emulator/StateStore.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace duomark::emu {
namespace {

namespace fs = std::filesystem;

TEST(EventChannel, StateFolderFollowsTheEnvironment) {
  test::ScopedEnv dir("DUOMARK_EMU_DIR", "/tmp/x-emu");
  test::ScopedEnv local("LOCALAPPDATA", "C:\\Users\\someone\\AppData\\Local");
  EXPECT_EQ(EmulatorStateDir(), "/tmp/x-emu");
  test::ScopedEnv noDir("DUOMARK_EMU_DIR", "");
#ifdef _WIN32
  // Windows sets no HOME: the user's local application data comes first there.
  EXPECT_EQ(EmulatorStateDir(), "C:\\Users\\someone\\AppData\\Local\\tarnwick-duomark\\emulator");
  test::ScopedEnv noLocal("LOCALAPPDATA", "");
#endif
  test::ScopedEnv state("XDG_STATE_HOME", "/tmp/xdg");
  EXPECT_EQ(EmulatorStateDir(), "/tmp/xdg/tarnwick-duomark/emulator");
  test::ScopedEnv noState("XDG_STATE_HOME", "");
  test::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(EmulatorStateDir(), "/home/someone/.local/state/tarnwick-duomark/emulator");
}

// Another user who may write the folder's parent swaps folders between the check and
// the use. Here the swap happens at the check, every time: the folder checked must be
// the one whose state is read, changed and saved. (Windows refuses to move a folder
// that is held open, so there the swap itself fails.)
TEST(StateFolder, AFolderSwappedAfterItsCheckIsNotFollowed) {
  test::TempFolder base;
  const std::string dir = base.Path() + "/emu";
  const std::string planted = base.Path() + "/planted";
  const std::string moved = base.Path() + "/moved";
  test::EmuOk(dir, "init");
  test::EmuOk(dir, "add-enclosure --name Ours");
  test::EmuOk(planted, "init");
  test::EmuOk(planted, "add-enclosure --name Planted");
  test::EmuOk(planted, "add-enclosure --name Planted");
  const std::string plantedState = test::ReadFile(planted + "/state.json");

  bool swapped = false;
  SetFolderCheckedHook([&](const std::string& path) {
    if (swapped || path != dir) return;
    swapped = true;
    std::error_code ec;
    fs::rename(dir, moved, ec);
    if (!ec) fs::rename(planted, dir, ec);
  });
  const test::ToolRun run = test::Emu(dir, "add-enclosure --name Added");
  SetFolderCheckedHook({});

  ASSERT_TRUE(swapped);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "2\n") << "the planted state was read";
  const std::string ours = fs::exists(moved) ? moved : dir;
  const std::string theirs = fs::exists(moved) ? dir : planted;
  EXPECT_EQ(test::ReadFile(theirs + "/state.json"), plantedState) << "the planted state was written";
  const auto names = test::Show(ours)["enclosures"];
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1]["name"], "Added");
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The largest state a user could make: as many enclosures as the program lists, each
// with two disks, long texts, and a dozen faults and hangs.
EmulatorState LargestState() {
  EmulatorState state;
  for (std::size_t i = 0; i < kListedEnclosures; ++i) {
    Enclosure e;
    e.name = std::string(64, 'N');
    e.serial = "EMU" + std::to_string(100000000 + i);
    e.identifier = "usb\\vid_d3e7&pid_2b52\\" + e.serial;
    e.bootUntilMs = kLatestMs;
    e.volumeSectors = 2 * kMaxLba48Sectors;
    for (std::size_t p = 0; p < 2; ++p) {
      EmulatedDisk disk;
      disk.sectors = kMaxLba48Sectors;
      disk.model = std::string(40, '\x1b');  // kept as hexadecimal, twice as long
      disk.serial = std::string(20, 'S');
      disk.image = "disk-" + std::to_string(2 * i + p + 1) + ".img";
      e.disks[p] = disk;
    }
    for (const std::string& kind : FaultKinds()) {
      if (e.faults.size() == 12) break;
      e.faults.push_back({kind, 1, 1000000});
      e.hangs.push_back({kind, 1, 1000000, kMaxHangMs});
    }
    state.enclosures.push_back(e);
  }
  return state;
}

TEST(StateFile, TheLargestRealStateFitsWellWithinTheCap) {
  const std::string text = ToJson(LargestState()).dump(1) + "\n";
  EXPECT_LT(text.size() * 4, kMaxStateBytes) << text.size() << " bytes";
  test::TempFolder base;
  const std::string dir = base.Path() + "/emu";
  test::EmuOk(dir, "init");
  WriteText(dir + "/state.json", text);
  EXPECT_EQ(test::Show(dir)["enclosures"].size(), kListedEnclosures);
}

// The programs list 256 enclosures at most. The emulator holds more, to show what they
// do then, and says so: the user sees why the 257th is missing.
TEST(StateFile, EnclosuresBeyondWhatTheProgramsListAreNamedAsSuch) {
  test::TempFolder base;
  const std::string dir = base.Path() + "/emu";
  test::EmuOk(dir, "init");
  EmulatorState state;
  for (std::size_t i = 0; i < kListedEnclosures; ++i) {
    Enclosure e;
    e.serial = "EMU" + std::to_string(100000000 + i);
    e.identifier = "usb\\vid_d3e7&pid_2b52\\" + e.serial;
    state.enclosures.push_back(e);
  }
  WriteText(dir + "/state.json", ToJson(state).dump());
  const test::ToolRun added = test::Emu(dir, "add-enclosure");
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "257\n");
  EXPECT_NE(added.err.find("the programs list at most 256 enclosures; enclosure 257 shows only while one before it "
                           "is unplugged"),
            std::string::npos)
      << added.err;

  BridgeEmulator library(dir, {});
  std::vector<char> list(kListedEnclosures * 64);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(library.GetUsbIdList(list.data(), static_cast<int>(kListedEnclosures)), 256);
  EXPECT_EQ(library.GetUsbIdList(list.data(), static_cast<int>(kListedEnclosures)), 256);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "KVUsbDll: more enclosures are online than the caller lists (256); the rest are left out\n");
  // With one unplugged, all that are online fit, and nothing is said.
  test::EmuOk(dir, "unplug 1");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(library.GetUsbIdList(list.data(), static_cast<int>(kListedEnclosures)), 256);
  EXPECT_EQ(std::string(list.data() + 255 * 64), "usb\\vid_d3e7&pid_2b52\\EMU00000001");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A state.json that cannot be what the emulator saved is refused with the field it
// stumbled on, and kept as it is; init starts afresh.
TEST(StateFile, ValuesOfTheWrongTypeOrOutOfRangeAreRefusedByName) {
  test::TempFolder base;
  const std::string dir = base.Path() + "/emu";
  test::EmuOk(dir, "init");
  test::EmuOk(dir, "add-enclosure");
  test::EmuOk(dir, "add-disk 1 1 --sectors 20000");
  test::EmuOk(dir, "add-disk 1 2 --sectors 20000 --no-lba48");
  test::EmuOk(dir, "fail 1 flush --disk 1 --times 3");
  test::EmuOk(dir, "hang 1 flush --ms 5");
  const nlohmann::json good = nlohmann::json::parse(test::ReadFile(dir + "/state.json"));

  struct Case {
    const char* pointer;
    nlohmann::json value;
    const char* says;
  };
  using J = nlohmann::json;
  const Case cases[] = {
      {"/enclosures/0/disks/0/sectors", -1, "enclosures[0].disks[0].sectors: must be a whole number from 128 to "
                                            "281474976710655, not -1"},
      {"/enclosures/0/disks/0/sectors", 1e30, "enclosures[0].disks[0].sectors: must be a whole number"},
      {"/enclosures/0/disks/0/sectors", 1.5, "enclosures[0].disks[0].sectors: must be a whole number"},
      {"/enclosures/0/disks/0/sectors", "20000", "enclosures[0].disks[0].sectors: must be a whole number"},
      {"/enclosures/0/disks/1/sectors", 300000000, "enclosures[0].disks[1].sectors: must be a whole number from 128 "
                                                   "to 268435454, not 300000000"},
      {"/format", 4294967297ull, "format: this emulator reads format 1, not 4294967297"},
      {"/format", 1.0, "format: must be a whole number"},
      {"/nextDiskId", -1, "nextDiskId: must be a whole number"},
      {"/enclosures/0/rebuild/source", 4294967296ull, "enclosures[0].rebuild.source: must be a whole number from 0 to 1"},
      {"/enclosures/0/rebuild/target", 0, "enclosures[0].rebuild.target: must be the other disk"},
      {"/enclosures/0/rebuild/copied", 1, "enclosures[0].rebuild.copied: must be a whole number from 0 to 0"},
      {"/enclosures/0/rebuild/phase", "paused", "enclosures[0].rebuild.phase: must be one of"},
      {"/enclosures/0/faults/0/port", 99, "enclosures[0].faults[0].port: must be a whole number from -1 to 1"},
      {"/enclosures/0/faults/0/times", -5, "enclosures[0].faults[0].times: must be a whole number from 1 to"},
      {"/enclosures/0/faults/0/kind", "explode", "enclosures[0].faults[0].kind: is not a kind of command"},
      {"/enclosures/0/hangs/0/ms", 0, "enclosures[0].hangs[0].ms: must be a whole number from 1 to 600000"},
      {"/enclosures/0/bootDelayMs", 600001, "enclosures[0].bootDelayMs: must be a whole number from 0 to 600000"},
      {"/enclosures/0/bootUntilMs", -5, "enclosures[0].bootUntilMs: must be a whole number"},
      {"/enclosures/0/rebuildRate", -1, "enclosures[0].rebuildRate: must be a whole number"},
      {"/enclosures/0/latencyUs", 2.0, "enclosures[0].latencyUs: must be a whole number from 0 to 10000000, not 2.0"},
      {"/enclosures/0/volumeSectors", -1, "enclosures[0].volumeSectors: must be a whole number"},
      {"/enclosures/0/plugged", "yes", "enclosures[0].plugged: must be true or false"},
      {"/enclosures/0/transport", "scsi", "enclosures[0].transport: must be one of \"usb\", \"1394\""},
      {"/enclosures/0/name", J{{"hex", "4"}}, "enclosures[0].name.hex: must be pairs of hexadecimal digits"},
      {"/enclosures/0/name", J{{"hex", "+1"}}, "enclosures[0].name.hex: must be pairs of hexadecimal digits"},
      {"/enclosures/0/disks/0/image", "../x", "enclosures[0].disks[0].image: must be a plain file name"},
      {"/enclosures/0/disks/1/image", "disk-1.img", "enclosures[0].disks[1].image: disk-1.img is the image of "
                                                    "enclosures[0].disks[0]"},
      {"/enclosures/0/disks", J::array(), "enclosures[0].disks: must hold two slots"},
      {"/enclosures/0", 7, "enclosures[0]: must be an object, not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    nlohmann::json bad = good;
    bad[nlohmann::json::json_pointer(c.pointer)] = c.value;
    const std::string text = bad.dump(1);
    WriteText(dir + "/state.json", text);
    const test::ToolRun run = test::Emu(dir, "show");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("is damaged (") + c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(test::ReadFile(dir + "/state.json"), text) << "the file was changed";
  }
  // The same document with its own values loads.
  WriteText(dir + "/state.json", good.dump(1));
  EXPECT_EQ(test::Show(dir)["enclosures"].size(), 1u);
}

TEST(StateFile, AFileBeyondTheCapIsRefusedUnread) {
  test::TempFolder base;
  const std::string dir = base.Path() + "/emu";
  test::EmuOk(dir, "init");
  test::EmuOk(dir, "add-enclosure");
  // Valid JSON, padded past the cap: refused for its size alone.
  nlohmann::json state = nlohmann::json::parse(test::ReadFile(dir + "/state.json"));
  const std::string padded = state.dump() + std::string(kMaxStateBytes, ' ');
  WriteText(dir + "/state.json", padded);
  const test::ToolRun run = test::Emu(dir, "show");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("is damaged (larger than 4 MiB)"), std::string::npos) << run.err;
  EXPECT_EQ(std::filesystem::file_size(dir + "/state.json"), padded.size());
  EXPECT_EQ(test::EmuOk(dir, "init"), "");
  EXPECT_EQ(test::Show(dir)["enclosures"].size(), 0u);
}

}  // namespace
}  // namespace duomark::emu
