// Scenario files against the tool: every shipped scenario loads and lists, a saved world
// loads back to the same list, and a bad scenario or a bad place to save loses nothing.
#include <filesystem>
#include <fstream>

#include "emulator/Scenario.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/TempFolder.h"

namespace duomark::cli::test {
namespace {

namespace fs = std::filesystem;

// Test fixture that adds a second temporary folder for scenario files, so saved worlds and bad
// inputs sit outside the state folder that `Dir()` and `emu::test::Show` read.
class ScenarioCommands : public CliTest {
 protected:
  // Beside the state folder, not in it.
  std::string Saved(const std::string& name) const { return (files_.Path() / name).string(); }
  // Opens in binary mode and truncates, so each case's text replaces the previous file byte for
  // byte, with no newline translation.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  duomark::testing::TempFolder files_;
};

// Each shipped scenario must have exactly one row here; the size check below fails the test when a
// scenario is added without one.
TEST_F(ScenarioCommands, EveryShippedScenarioLoadsAndLists) {
  struct Expected {
    const char* name;
    std::size_t listed;
    std::vector<std::string> modes;  // of the first enclosures listed
  };
  // Only the first `modes.size()` entries are checked for mode, so `load-256` checks two of its
  // 256 listed enclosures.
  const std::vector<Expected> table = {
      {"demo", 4, {"RAID 1", "RAID 0", "JBOD", "RAID 1"}},
      {"healthy-mirror", 1, {"RAID 1"}},
      {"degraded-mirror", 1, {"RAID 1"}},
      {"rebuilding-mirror", 1, {"RAID 1"}},
      {"broken-raid0", 1, {"JBOD"}},  // what is left of it; its state says broken
      {"firewire-3tb", 1, {"JBOD"}},
      {"lone-member", 1, {"RAID 1"}},
      {"load-256", 256, {"RAID 1", "RAID 1"}},
      {"new-pair", 1, {"JBOD"}},
  };
  ASSERT_EQ(table.size(), emu::ShippedScenarios().size()) << "a shipped scenario without a row here";
  const std::string names = Emu("scenarios");
  for (const Expected& row : table) {
    SCOPED_TRACE(row.name);
    // The trailing space requires the name to appear as a whole word in the `scenarios` output,
    // not just as the start of a longer name.
    EXPECT_NE(names.find(std::string(row.name) + " "), std::string::npos) << names;
    // Every row reinitialises the world, so no row depends on what an earlier row loaded.
    Emu(std::string("init --scenario ") + row.name);
    const nlohmann::ordered_json list = RunJson({"list", "--json"});
    // An `ASSERT` inside the loop returns from the test, so a wrong count stops the remaining rows
    // too.
    ASSERT_EQ(list.size(), row.listed);
    for (std::size_t i = 0; i < row.modes.size(); ++i) EXPECT_EQ(list[i]["mode"], row.modes[i]) << list[i];
  }
}

TEST_F(ScenarioCommands, ShippedScenariosShowWhatTheirNamesSay) {
  Emu("init --scenario degraded-mirror");
  EXPECT_EQ(RunJson({"list", "--json"})[0]["state"], "degraded");
  Emu("init --scenario broken-raid0");
  EXPECT_EQ(RunJson({"list", "--json"})[0]["state"], "broken");
  Emu("init --scenario rebuilding-mirror");
  EXPECT_EQ(RunJson({"list", "--json"})[0]["state"], "rebuilding");
  Emu("init --scenario healthy-mirror");
  EXPECT_EQ(RunJson({"list", "--json"})[0]["state"], "ok");
}

// The world mixes every kind of state a save must carry: demo's 4 enclosures plus the stale,
// hostile and lone ones make the 7 that the save reports.
TEST_F(ScenarioCommands, ASavedWorldLoadsBackToTheSameList) {
  Emu("init --demo");
  const int stale = AddEnclosure("STALE01");
  RunOk({"create", std::to_string(stale), "raid1", "--yes"});
  MakeDisk2Stale(stale);
  AddHostileEnclosure();
  AddEnclosure("LONE01", k500GB, 0);
  // Faults, hangs, settings and a pulled disk are part of what `Show` reports, so they must
  // survive the round trip as well.
  Emu("fail 1 config-write --disk 2 --times 3");
  Emu("hang 2 --ms 20");
  Emu("set 3 --latency-us 5 --rebuild-rate 0");
  Emu("pull 2 2");
  // A sector no mode describes (another vendor tag) is carried byte for byte.
  Sector odd = ConfigSector(4, 1);
  odd[sector::kVendorTag] = 'X';
  WriteConfigSector(4, 1, odd);
  const nlohmann::ordered_json before = RunJson({"list", "--json"});
  // Snapshot taken before saving; it is compared against the reloaded world further down.
  const nlohmann::json shown = emu::test::Show(Dir());

  const std::string saved = Emu("save " + Saved("world.json") + " --description bug-report");
  EXPECT_NE(saved.find("wrote 7 enclosure(s)"), std::string::npos) << saved;
  // Emptying the world, and asserting that it lists nothing, proves the later list comes from the
  // file and not from leftover state.
  Emu("init");
  ASSERT_EQ(RunJson({"list", "--json"}).size(), 0u);
  Emu("init --scenario " + Saved("world.json"));
  EXPECT_EQ(RunJson({"list", "--json"}), before);

  // Everything the tool shows comes back, images and rebuild progress aside.
  nlohmann::json again = emu::test::Show(Dir());
  nlohmann::json expected = shown;
  // Disk images and rebuild progress are removed from both snapshots alike, so only the remaining
  // fields are compared.
  for (auto* world : {&again, &expected}) {
    for (auto& e : (*world)["enclosures"]) {
      for (auto& d : e["disks"]) d.erase("image");
      e.erase("rebuild");
    }
  }
  EXPECT_EQ(again["enclosures"], expected["enclosures"]);
  // And saving it again writes the same file.
  Emu("save " + Saved("again.json") + " --description bug-report");
  // A byte-for-byte equal second save shows that saving a reloaded world is deterministic.
  EXPECT_EQ(emu::test::ReadFile(Saved("again.json")), emu::test::ReadFile(Saved("world.json")));
}

TEST_F(ScenarioCommands, ABadScenarioIsNamedByItsFieldAndChangesNothing) {
  Emu("init --scenario healthy-mirror");
  const nlohmann::json before = emu::test::Show(Dir());
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"{\"scenario\": 2, \"enclosures\": []}", "scenario: this emulator reads scenario format 1, not 2"},
      {"{\"scenario\": 1, \"enclosures\": [{\"disks\": [{\"sectors\": -1}]}]}",
       "enclosures[0].disks[0].sectors: must be a whole number from 128 to 281474976710655, not -1"},
      {"{\"scenario\": 1, \"enclosures\": [{\"disks\": [{\"sectors\": 1000, \"config\": {\"mode\": \"raid5\"}}]}]}",
       "enclosures[0].disks[0].config.mode: must be one of"},
      {"{\"scenario\": 1, \"enclosures\": [{\"faults\": [{\"kind\": \"identify\", \"disk\": 3}]}]}",
       "enclosures[0].faults[0].disk: must be a whole number from 1 to 2, not 3"},
      {"{\"scenario\": 1, \"enclosures\": [{\"count\": 2, \"serial\": \"SAME\"}]}",
       "enclosures[0].serial: cannot be given with a count above 1"},
      {"{\"scenario\": 1, \"enclosures\": [{\"count\": 1000}, {\"count\": 25}]}",
       "enclosures[1]: a scenario makes at most 1024 enclosures"},
      {"{\"scenario\": 1, \"stamp\": \"2024\", \"enclosures\": []}", "stamp: must be 14 digits"},
      {"{\"scenario\": 1, \"enclosures\": [{}, {\"name\": \" padded\"}]}", "enclosures[1]: the name must be"},
      {"{\"scenario\": 1, \"enclosures\": [{\"disks\": [{\"sectors\": 1000, \"config\": {\"mode\": \"raid1\", "
       "\"rebuildsource\": true}}]}]}",
       "enclosures[0].disks[0].config.rebuildsource: is not a field of a scenario here"},
      {"not json", "is not a scenario: not JSON"},
  };
  // Each case overwrites `bad.json`, then expects a non-zero exit, an error naming the offending
  // field, and the healthy-mirror enclosures untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(Saved("bad.json"), c.text);
    const emu::test::ToolRun run = emu::test::Emu(Dir(), "init --scenario " + Saved("bad.json"));
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(emu::test::Show(Dir())["enclosures"], before["enclosures"]);
  }
  // One byte over `kMaxScenarioBytes`; the file is all spaces, so the expected message must name
  // the size limit rather than a JSON error.
  Write(Saved("bad.json"), std::string(emu::kMaxScenarioBytes + 1, ' '));
  EXPECT_NE(emu::test::Emu(Dir(), "init --scenario " + Saved("bad.json")).err.find("larger than 4 MiB"), std::string::npos);
  // An unknown built-in scenario name must exit with code 2 specifically, whereas the cases above
  // only need a non-zero exit.
  EXPECT_EQ(emu::test::Emu(Dir(), "init --scenario no-such-scenario").code, 2);
  EXPECT_EQ(emu::test::Show(Dir())["enclosures"], before["enclosures"]);
}

#ifndef _WIN32
// Checks two things: saving through a symbolic link is refused, and saving to an ordinary file
// replaces it whole.
TEST_F(ScenarioCommands, SaveReplacesAFileWholeButNeverWritesThroughALink) {
  Emu("init --scenario healthy-mirror");
  Write(Saved("kept.json"), "the user's own file\n");
  fs::create_symlink(Saved("kept.json"), Saved("link.json"));
  // Saving must exit with code 1 and leave both the link and the file it points to exactly as they
  // were.
  const emu::test::ToolRun run = emu::test::Emu(Dir(), "save " + Saved("link.json"));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("is a symbolic link"), std::string::npos) << run.err;
  EXPECT_EQ(emu::test::ReadFile(Saved("kept.json")), "the user's own file\n");
  EXPECT_TRUE(fs::is_symlink(Saved("link.json")));

  // Saving over a regular file replaces its content; parsing it back with `ScenarioFromText` shows
  // a complete scenario was written.
  Emu("save " + Saved("kept.json"));
  const emu::Scenario saved = emu::ScenarioFromText(emu::test::ReadFile(Saved("kept.json")));
  EXPECT_EQ(saved.enclosures.size(), 1u);
  // No file with `.tmp-` in its name may be left in the folder after the save.
  for (const auto& entry : fs::directory_iterator(files_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}
#endif

}  // namespace
}  // namespace duomark::cli::test
