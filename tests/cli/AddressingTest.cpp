// How ENC names an enclosure, the same for every command: its number, its serial (an
// exact one before one that differs only in letter case, with or without "0x") or its
// identifier; a word that fits more than one enclosure names none.
#include "tests/cli/CliFixture.h"

namespace duomark::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Addressing : public CliTest {
 protected:
  // 1: serial 0002, a number's look-alike   2: MIR0002
  // 3 and 4: both DUP1, on two kinds of bridge chip
  // 5: abc1, healthy                         6: ABC1, a RAID 0 missing its disk 2
  void SetUp() override {
    CliTest::SetUp();
    if (HasFatalFailure()) return;
    AddEnclosure("0002");
    AddEnclosure("MIR0002");
    AddEnclosure("DUP1");
    Add("--chip k656 --serial DUP1");
    AddEnclosure("abc1");
    AddEnclosure("ABC1");
    RunOk({"create", "6", "raid0", "--yes"});
    Emu("pull 6 2");
    const nlohmann::ordered_json list = RunJson({"list", "--json"});
    for (const auto& enclosure : list) devices_.push_back(enclosure["device"].get<std::string>());
    ASSERT_EQ(devices_.size(), 6u);
  }
  void Add(const std::string& options) {
    const std::string n = Emu("add-enclosure --name Duomark " + options);
    const std::string number = std::to_string(std::stoi(n));
    Emu("add-disk " + number + " 1 --sectors " + std::to_string(k500GB));
    Emu("add-disk " + number + " 2 --sectors " + std::to_string(k500GB));
  }
  std::vector<std::string> devices_;
};

TEST_F(Addressing, OneWordNamesOneEnclosureForEveryCommand) {
  struct Case {
    std::string enc;
    int enclosure;                      // the one named; 0 for none
    std::vector<std::string> messages;  // for none: what the error says
  };
  const std::vector<Case> cases = {
      {"2", 2, {}},
      {"0x0002", 1, {}},
      // A number and a serial at once: refused, naming both.
      {"0002", 0, {"0002 names more than one enclosure", "enclosure 1 (SN 0002", "enclosure 2 (SN MIR0002"}},
      {"mir0002", 2, {}},
      // One serial on two enclosures names neither, with or without 0x, in any case.
      {"DUP1", 0, {"DUP1 names more than one enclosure", "enclosure 3 (SN DUP1", "enclosure 4 (SN DUP1"}},
      {"0xDUP1", 0, {"enclosure 3 (SN DUP1", "enclosure 4 (SN DUP1"}},
      {"dup1", 0, {"enclosure 3 (SN DUP1", "enclosure 4 (SN DUP1"}},
      // An exact serial before one that differs only in letter case.
      {"ABC1", 6, {}},
      {"abc1", 5, {}},
      {"0xABC1", 6, {}},
      {"0xabc1", 5, {}},
      {"Abc1", 0, {"enclosure 5 (SN abc1", "enclosure 6 (SN ABC1"}},
      // The identifier names one exactly, whatever its serial.
      {devices_[3], 4, {}},
      {devices_[2], 3, {}},
      {"7", 0, {"no such enclosure: 7 (6 attached)"}},
      {"0x", 0, {"no such enclosure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ENC " + c.enc);
    const CliRun status = Run({"status", c.enc, "--json", "--read-only"});
    const CliRun dump = Run({"dump", c.enc, "--disk", "1"});
    if (c.enclosure == 0) {
      EXPECT_EQ(status.code, 4) << status.out;
      EXPECT_EQ(dump.code, 4) << dump.out;
      for (const std::string& message : c.messages) EXPECT_TRUE(Contains(status.err, message)) << status.err;
      EXPECT_EQ(status.err, dump.err);
      continue;
    }
    ASSERT_EQ(status.code, 0) << status.err;
    EXPECT_EQ(nlohmann::json::parse(status.out)["enclosure"], c.enclosure);
    EXPECT_EQ(dump.code, 0) << dump.err;
  }
}

// `delete 0002` deleted enclosure number 2, not the enclosure whose serial is 0002.
TEST_F(Addressing, ASerialThatLooksLikeANumberWritesNothing) {
  RunOk({"create", "2", "raid1", "--yes"});
  const Sector before = ConfigSector(2, 1);
  const CliRun run = Run({"delete", "0002", "--yes"});
  EXPECT_EQ(run.code, 4);
  EXPECT_TRUE(Contains(run.err, "name one by its identifier")) << run.err;
  EXPECT_EQ(ConfigSector(2, 1), before);
  EXPECT_EQ(ConfigSector(1, 1), Sector{});

  // By 0x and the serial, it is the enclosure whose serial that is.
  RunOk({"create", "0x0002", "raid1", "--yes"});
  EXPECT_EQ(ConfigSector(1, 1)[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(ConfigSector(2, 1), before);
}

// `check` looked enclosures up its own way: the first serial that matched regardless of
// case, and no "0x". `check ABC1` reported the healthy abc1 instead of the broken ABC1.
TEST_F(Addressing, CheckNamesEnclosuresAsEveryCommandDoes) {
  struct Case {
    std::string enc;
    int code;
    std::string start;  // how its one line starts
    std::string part;   // and what else it says
  };
  const Case cases[] = {
      {"ABC1", 2, "CRITICAL - 1 enclosure", "broken (SN ABC1)"},
      {"0xABC1", 2, "CRITICAL - 1 enclosure", "broken (SN ABC1)"},
      {"abc1", 0, "OK - 1 enclosure", "'abc1_disks'=2"},
      {"DUP1", 3, "UNKNOWN - DUP1 names more than one enclosure", "enclosure 4 (SN DUP1"},
      {"0002", 3, "UNKNOWN - 0002 names more than one enclosure", "enclosure 2 (SN MIR0002"},
      {"NOSUCH", 2, "CRITICAL - enclosure NOSUCH is not attached", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("check " + c.enc);
    const CliRun run = Run({"check", c.enc});
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
    EXPECT_TRUE(Contains(run.out, c.part)) << run.out;
  }
}

}  // namespace
}  // namespace duomark::cli::test
