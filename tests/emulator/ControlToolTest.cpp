/*
 * Runs the duomark-emu control tool in this process through the shared helpers and checks its exit
 * codes, error lines and saved state. The state is compared as a show --json dump before and after
 * refused commands, to prove nothing changed. Other tests read the same folder through
 * BridgeEmulator and EventListener, run the built tool with std::system to test several processes
 * at once, and round-trip event datagrams.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "EmulatorTestSupport.h"
#include "HostCommands.h"
#include "emulator/AtaIdentity.h"
#include "emulator/BridgeEmulator.h"
#include "emulator/EventChannel.h"

namespace duomark::emu {
namespace {

using test::Emu;
using test::EmuOk;
using test::Show;

TEST(ControlTool, BadInputGetsExitCodeTwoAndChangesNothing) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  // Enclosure 1 holds a disk in slot 1 only, so the slot and disk cases below meet a known layout.
  EmuOk(dir, "add-enclosure");
  EmuOk(dir, "add-disk 1 1 --sectors 20000");
  // The state before any bad command; the last line requires it to be unchanged.
  const std::string before = Show(dir).dump();
  const char* cases[] = {
      "",                                        // no command
      "format 1",                                // no such command
      "pull",                                    // missing numbers
      "pull one 1",                              // not a number
      "pull 2 1",                                // no enclosure 2
      "pull 1 3",                                // no disk 3
      "pull 1 2",                                // slot 2 is empty
      "insert 1 1",                              // disk 1 is in
      "plug 1",                                  // plugged already
      "add-enclosure --transport scsi",          // unknown transport
      "add-enclosure --chip k6520",              // chip codes have four characters
      "add-enclosure --serial has/slash",        // serials are letters and digits
      "add-enclosure --serial ABCDEFGHIJKLMNOPQRSTU",  // 21 characters
      "add-disk 1 2",                            // --sectors is required
      "add-disk 1 2 --sectors 100",              // too small for a configuration
      "add-disk 1 2 --sectors 300000000 --no-lba48",  // beyond 28-bit addressing
      "add-disk 1 2 --sectors -5",
      "add-disk 1 1 --sectors 20000",            // slot taken
      "fail 1 explode",                          // unknown kind
      "fail 1 flush --disk 3",
      "fail 1 flush --times 0",
      "hang 1 flush",                            // --ms is required
      "hang 1 explode --ms 5",                   // unknown kind
      "hang 1 --ms 0",
      "hang 1 --ms 600001",
      "hang 1 flush --ms 5 --disk 3",
      "set 1",                                   // nothing to set
      "set 1 --boot-delay -1",
      "set 1 --latency-us 99999999999",
      "image 1 2",                               // no disk there
      "add-enclosure --name-hex 1b5",            // half a byte
      "add-enclosure --name-hex 1bzz",           // not hexadecimal
      "add-enclosure --name-hex 4100",           // a zero byte would end the name
      "add-enclosure --name X --name-hex 41",    // one or the other
      "add-enclosure --serial-hex 414141414141414141414141414141414141414141",  // 21 bytes
      "add-disk 1 2 --sectors 20000 --model-hex "
      "41414141414141414141414141414141414141414141414141414141414141414141414141414141ff",  // 41 bytes
  };
  for (const char* args : cases) {
    const test::ToolRun run = Emu(dir, args);
    // Every refusal exits with 2 and writes an error, whatever the reason.
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_FALSE(run.err.empty()) << args;
  }
  EXPECT_EQ(Show(dir).dump(), before);
}

// Every number the tool takes is read as text first: an empty value, a word, a fraction or
// a number out of range is refused with one line naming the option, and not read as 0.
TEST(ControlTool, NumbersThatAreNoneOrOutOfRangeAreRefused) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  EmuOk(dir, "add-enclosure");
  EmuOk(dir, "add-disk 1 1 --sectors 20000");
  EmuOk(dir, "set 1 --boot-delay 700 --rebuild-rate 5000 --latency-us 30");
  const std::string before = Show(dir).dump();
  struct Option {
    std::vector<std::string> command;  // the value goes last
    const char* name;
  };
  const Option options[] = {
      {{"set", "1", "--boot-delay"}, "--boot-delay"},
      {{"set", "1", "--rebuild-rate"}, "--rebuild-rate"},
      {{"set", "1", "--latency-us"}, "--latency-us"},
      {{"add-disk", "1", "2", "--sectors"}, "--sectors"},
      {{"fail", "1", "flush", "--times"}, "--times"},
      {{"fail", "1", "flush", "--disk"}, "--disk"},
      {{"hang", "1", "--ms"}, "--ms"},
      {{"pull"}, "ENC"},
      {{"pull", "1"}, "DISK"},
  };
  // Empty, blank, word, fraction, hex prefix, nan, negative, exponent, and a number above the
  // 64-bit range; every one must be refused.
  const char* values[] = {"", " ", "abc", "1.5", "0x10", "nan", "-1", "1e30", "99999999999999999999"};
  for (const Option& option : options) {
    for (const char* value : values) {
      std::vector<std::string> args = option.command;
      args.push_back(value);
      // For the ENC case a valid disk number 1 is added after the bad value, so only the enclosure
      // number is wrong.
      if (args[0] == "pull" && args.size() == 2) args.push_back("1");
      SCOPED_TRACE(std::string(option.name) + " \"" + value + "\"");
      const test::ToolRun run = test::EmuArgs(dir, args);
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.out, "");
      // rfind from position 0 is a prefix test: the error must start with the tool's name.
      EXPECT_EQ(run.err.rfind("duomark-emu: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(option.name), std::string::npos) << run.err;
      // Exactly one newline, so the refusal is a single line.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  EXPECT_EQ(Show(dir).dump(), before);
  // The ends of each range are taken.
  EmuOk(dir, "set 1 --boot-delay 0 --rebuild-rate 0 --latency-us 0");
  EmuOk(dir, "set 1 --boot-delay 600000 --rebuild-rate 1000000000000 --latency-us 10000000");
  // A disk of 128 sectors is accepted, while 100 sectors was refused as too small in the first
  // test.
  EmuOk(dir, "add-disk 1 2 --sectors 128");
}

TEST(ControlTool, RawBytesPlayAHostileDevice) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  EmuOk(dir, "init");
  // Control codes, a forged line and bytes that are no UTF-8.
  const std::string name = "\x1b]0;owned\x07\xff\xfe";
  const std::string serial = "AB\nC\x9b";
  const std::string model = "\x1b[2J\xc3\x28MODEL";
  const std::string diskSerial = "\r\x85SERIAL";
  // The checks below expect these hex options to carry the same bytes as the strings above.
  // Enclosure numbers start at 1.
  EXPECT_EQ(EmuOk(dir, "add-enclosure --name-hex 1b5d303b6f776e656407fffe --serial-hex 41420a439b"), "1\n");
  EmuOk(dir, "add-disk 1 1 --sectors 20000 --model-hex 1b5b324ac3284d4f44454c --serial-hex 0d8553455249414c");

  // Kept byte for byte in the saved state, and reported so by the bridge.
  BridgeEmulator emulator(dir, {});
  // Room for 256 identifiers of 64 bytes each; the string built from it reads only the first,
  // NUL-terminated entry.
  std::vector<char> ids(256 * 64, 0);
  ASSERT_EQ(emulator.GetUsbIdList(ids.data(), 256), 1);
  const std::string identifier(ids.data());
  // The raw serial, newline included, ends the identifier after a backslash.
  EXPECT_TRUE(identifier.ends_with("\\" + serial)) << identifier;
  char reported[512] = {};
  ASSERT_EQ(emulator.GetModelName(identifier.c_str(), reported), 1);
  EXPECT_EQ(std::string(reported), name);
  // Reads the saved state directly so the disk strings are compared without the tool's formatting.
  const EmulatorState state = StateFromJson(nlohmann::json::parse(test::ReadFile(dir + "/state.json")));
  ASSERT_TRUE(state.enclosures.at(0).disks[0].has_value());
  EXPECT_EQ(state.enclosures[0].disks[0]->model, model);
  EXPECT_EQ(state.enclosures[0].disks[0]->serial, diskSerial);
  const IdentifyBlock block = BuildIdentify(*state.enclosures[0].disks[0]);
  // The model text sits at byte 54 of IDENTIFY, forty bytes long, and must read back unchanged.
  EXPECT_EQ(GetAtaString(block.data() + 54, 40), model);

  // The tool's own listings stay whole.
  EXPECT_EQ(Show(dir)["enclosures"].size(), 1u);
  const std::string text = EmuOk(dir, "show");
  // The text listing must contain no escape byte, so control codes from the device cannot reach
  // the terminal.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST(ControlTool, EnclosuresGetNumbersAndIdentifiersOfTheExpectedShape) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  EXPECT_EQ(EmuOk(dir, "add-enclosure --serial ZX12ab"), "1\n");
  EXPECT_EQ(EmuOk(dir, "add-enclosure --transport 1394 --chip k751 --serial 0011AABBCCDD"), "2\n");
  // A repeated serial is refused, so identifiers built from serials stay distinct.
  EXPECT_EQ(Emu(dir, "add-enclosure --serial ZX12ab").code, 2) << "the same serial twice";
  const auto list = Show(dir)["enclosures"];
  ASSERT_EQ(list.size(), 2u);

  // USB: the serial runs from nine characters after "pid" to the end.
  const std::string usb = list[0]["identifier"];
  const auto pid = usb.find("pid_");
  ASSERT_NE(pid, std::string::npos);
  // "pid_" plus four id characters puts the backslash eight places after the match.
  EXPECT_EQ(usb[pid + 8], '\\');
  EXPECT_EQ(usb.substr(pid + 9), "ZX12ab");

  // 1394: "1394", backslash, vendor, ampersand, model, backslash, unique id.
  const std::string firewire = list[1]["identifier"];
  EXPECT_EQ(firewire.rfind("1394\\", 0), 0u);
  const auto amp = firewire.find('&');
  const auto second = firewire.find('\\', amp);
  ASSERT_NE(amp, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // More than five means at least one character between "1394\" and the ampersand.
  EXPECT_GT(amp, 5u) << "a vendor text";
  EXPECT_GT(second, amp + 1) << "a model text";
  EXPECT_EQ(firewire.substr(second + 1), "0011AABBCCDD");
  // Under 64 characters, so it fits the 64-byte entries the list buffers here allot.
  EXPECT_LT(firewire.size(), 64u);
}

TEST(ControlTool, AThreeTerabyteDiskCostsNoSpaceUntilWritten) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  EmuOk(dir, "add-enclosure");
  EmuOk(dir, "add-disk 1 1 --sectors 5860533168");
  std::string path = EmuOk(dir, "image 1 1");
  // Drops the newline the tool prints after the path.
  path.pop_back();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), 5860533168ull * 512);
  // No blocks are allocated yet, though the size covers all 5860533168 sectors.
  EXPECT_EQ(st.st_blocks, 0);

  BridgeEmulator emulator(dir, {});
  test::Host host(emulator, Show(dir)["enclosures"][0]["identifier"]);
  // Writes near the end of the disk, where a file that is not sparse would have to allocate
  // everything before it.
  ASSERT_TRUE(host.Write(0, 5860533168ull - 15, test::Filled(1)));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_blocks, 0);
  // st_blocks counts 512-byte units, so at most 64 KiB is allocated after the write.
  EXPECT_LE(st.st_blocks * 512, 64 * 1024);
}

TEST(ControlTool, AMissingFolderStartsWithTheDemoSet) {
  test::TempFolder folder;
  // A subfolder that does not exist yet; an existing empty folder starts with no enclosures
  // instead.
  const std::string dir = folder.Path() + "/state";
  const auto list = Show(dir)["enclosures"];
  ASSERT_EQ(list.size(), 4u);

  struct Expected {
    const char* transport;
    std::vector<std::uint64_t> disks;
    std::vector<int> modes;  // -1: no configuration sector
    std::optional<std::uint64_t> volume;
  };
  // Mode 1 volumes are the sum of the disks less 16 each (2 × 1953525168 − 32 = 3907050304); mode
  // 2 volumes are one disk less 16 (976773168 − 16); a disk with no configuration sector gives its
  // full size.
  const Expected expected[] = {
      {"usb", {976773168, 976773168}, {2, 2}, 976773152},
      {"usb", {1953525168, 1953525168}, {1, 1}, 3907050304},
      {"1394", {5860533168}, {-1}, 5860533168},
      {"usb", {976773168}, {2}, 976773152},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const auto& e = list[i];
    EXPECT_EQ(e["transport"], expected[i].transport);
    ASSERT_EQ(e["disks"].size(), expected[i].disks.size());
    for (std::size_t d = 0; d < expected[i].disks.size(); ++d) {
      EXPECT_EQ(e["disks"][d]["sectors"], expected[i].disks[d]);
      const auto& sector = e["disks"][d]["sector"];
      if (expected[i].modes[d] < 0) {
        EXPECT_FALSE(sector["valid"].get<bool>());
      } else {
        EXPECT_EQ(sector["mode"], expected[i].modes[d]);
      }
    }
    EXPECT_EQ(e["volumeSectors"], *expected[i].volume);
  }
  // The lone RAID 1 member names a partner that is not there.
  EXPECT_NE(list[3]["disks"][0]["sector"]["partnerSerial"], "");
  EXPECT_EQ(list[3]["disks"][0]["port"], 0);

  // Plain init empties the state, and --demo brings back the four enclosures.
  EmuOk(dir, "init");
  EXPECT_TRUE(Show(dir)["enclosures"].empty());
  EmuOk(dir, "init --demo");
  EXPECT_EQ(Show(dir)["enclosures"].size(), 4u);
}

TEST(ControlTool, DiskAndEnclosureChangesAreAnnounced) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  EmuOk(dir, "add-enclosure");
  EmuOk(dir, "add-disk 1 1 --sectors 20000");
  EmuOk(dir, "add-disk 1 2 --sectors 20000");
  const std::string device = Show(dir)["enclosures"][0]["identifier"];
  EventListener listener;
  // Opened after setup, so the earlier add commands leave nothing pending.
  ASSERT_TRUE(listener.Open(dir));

  struct Case {
    const char* command;
    DiskEvent::Kind kind;
    int port;
  };
  const Case cases[] = {
      {"pull 1 2", DiskEvent::Kind::Removal, 1},  {"insert 1 2", DiskEvent::Kind::Arrival, 1},
      {"unplug 1", DiskEvent::Kind::Removal, -1}, {"plug 1", DiskEvent::Kind::Arrival, -1},
      {"pull 1 1", DiskEvent::Kind::Removal, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EmuOk(dir, c.command);
    auto event = listener.ReadPending();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->kind, c.kind);
    // Plug and unplug concern the whole enclosure and report port -1; pulls and inserts report the
    // slot's zero-based port.
    EXPECT_EQ(event->port, c.port);
    EXPECT_EQ(event->device, device);
    // Each command must send exactly one event.
    EXPECT_FALSE(listener.ReadPending());
  }
  // An unplugged enclosure's disks come and go unannounced.
  EmuOk(dir, "unplug 1");
  // Drains the unplug's removal so the next read sees only what insert sends.
  listener.ReadPending();
  EmuOk(dir, "insert 1 1");
  EXPECT_FALSE(listener.ReadPending());
}

TEST(ControlTool, ProcessesShareTheFolderAndSeeEachOthersChanges) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  BridgeEmulator emulator(dir, {});
  std::vector<char> buffer(256 * 64);
  // The existing empty folder lists no enclosures; this instance is kept across the other
  // processes' writes.
  EXPECT_EQ(emulator.GetUsbIdList(buffer.data(), 256), 0);

  // Six processes adding five enclosures each, all at once.
  const std::string tool = DUOMARK_EMU_TOOL;
  // Thirty adds in six parallel shells against one state file.
  std::string script = "for i in 1 2 3 4 5 6; do (for j in 1 2 3 4 5; do '" + tool + "' --dir '" + dir +
                       "' add-enclosure >/dev/null || exit 1; done) & done; wait";
  ASSERT_EQ(std::system(script.c_str()), 0);

  EXPECT_EQ(emulator.GetUsbIdList(buffer.data(), 256), 30) << "this process reloads what the others saved";
  std::set<std::string> identifiers;
  const nlohmann::json shown = Show(dir);
  for (const auto& e : shown["enclosures"]) identifiers.insert(e["identifier"].get<std::string>());
  // Thirty distinct identifiers show that no add was lost or duplicated under concurrency.
  EXPECT_EQ(identifiers.size(), 30u);
}

TEST(ControlTool, ADamagedStateIsReportedAndLeftAlone) {
  test::TempFolder folder;
  const std::string dir = folder.Path();
  EmuOk(dir, "add-enclosure");
  { std::ofstream(dir + "/state.json", std::ios::trunc) << "{\"format\": 1, \"enclosures\": ["; }
  const test::ToolRun run = Emu(dir, "show");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
  // The file must be kept byte for byte, not repaired or replaced.
  EXPECT_EQ(test::ReadFile(dir + "/state.json"), "{\"format\": 1, \"enclosures\": [");
  // The library cannot list what it cannot read: that is not "no enclosure".
  BridgeEmulator emulator(dir, {});
  std::vector<char> buffer(256 * 64);
  EXPECT_EQ(emulator.GetUsbIdList(buffer.data(), 256), -1);
  // init overwrites the damaged file and prints nothing; numbering then starts again at 1.
  EXPECT_EQ(EmuOk(dir, "init"), "");
  EXPECT_EQ(EmuOk(dir, "add-enclosure"), "1\n");
}

TEST(ControlTool, TheBuiltToolExitsAsDocumented) {
  test::TempFolder folder;
  const std::string base = std::string("'") + DUOMARK_EMU_TOOL + "' --dir '" + folder.Path() + "' ";
  // WEXITSTATUS takes the tool's exit code from the status that system returns.
  EXPECT_EQ(WEXITSTATUS(std::system((base + "add-enclosure >/dev/null").c_str())), 0);
  // Pulling a disk that is not there is bad input, so the built tool exits with 2.
  EXPECT_EQ(WEXITSTATUS(std::system((base + "pull 1 1 2>/dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((base + "--help >/dev/null").c_str())), 0);
}

TEST(EventChannel, DatagramsRoundTripAndNonsenseIsDropped) {
  const DiskEvent event{DiskEvent::Kind::Removal, "usb\\vid_d3e7&pid_2b52\\A1", 1};
  auto back = DecodeDiskEvent(EncodeDiskEvent(event));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->kind, event.kind);
  EXPECT_EQ(back->device, event.device);
  EXPECT_EQ(back->port, event.port);
  for (const char* bad : {"", "{", "[]", R"({"event":"arrival","device":"x"})",
                          R"({"event":"leave","device":"x","port":0})", R"({"event":"arrival","device":"x","port":7})"}) {
    EXPECT_FALSE(DecodeDiskEvent(bad)) << bad;
  }
}

}  // namespace
}  // namespace duomark::emu
