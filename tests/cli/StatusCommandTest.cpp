// list, status and dump against the emulated enclosures.
#include "tests/cli/CliFixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace duomark::cli::test {
namespace {

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class StatusCommand : public CliTest {
 protected:
  // Enclosure 1 a healthy RAID 1, enclosure 2 two blank disks.
  void MirrorAndBlank() {
    AddEnclosure("MIR0001");
    AddEnclosure("BLANK002");
    RunOk({"create", "1", "raid1", "--yes"});
  }
};

TEST_F(StatusCommand, ListShowsNumberLabelModeAndState) {
  MirrorAndBlank();
  const auto lines = Lines(RunOk({"list"}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1\tDUOMARK    (SN: 0xMIR0001)\tRAID 1\tok");
  EXPECT_EQ(lines[1], "2\tDUOMARK    (SN: 0xBLANK002)\tJBOD\tok");

  const nlohmann::ordered_json list = RunJson({"list", "--json"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Keys(list[0]),
            (std::vector<std::string>{"enclosure", "label", "serial", "device", "transport", "mode", "mode_code", "state"}));
  EXPECT_EQ(list[0]["enclosure"], 1);
  EXPECT_EQ(list[0]["serial"], "MIR0001");
  EXPECT_EQ(list[0]["transport"], "USB");
  EXPECT_EQ(list[0]["mode_code"], 2);
  EXPECT_EQ(list[1]["mode"], "JBOD");
}

TEST_F(StatusCommand, ListWithoutEnclosuresSaysSo) {
  EXPECT_EQ(RunOk({"list"}), "No available device!!!\n");
  EXPECT_EQ(RunJson({"list", "--json"}), nlohmann::ordered_json::array());
}

TEST_F(StatusCommand, StatusJsonHasExactlyTheStableKeys) {
  MirrorAndBlank();
  const nlohmann::ordered_json status = RunJson({"status", "1", "--json"});
  EXPECT_EQ(Keys(status), (std::vector<std::string>{"enclosure", "label", "serial", "device", "transport", "mode",
                                                    "mode_code", "state", "capacity_gb", "capacity_bytes", "degraded",
                                                    "broken", "rebuilding", "rebuild_source_disk", "rebuild", "ages_by",
                                                    "disks"}));
  EXPECT_EQ(status["mode"], "RAID 1");
  EXPECT_EQ(status["capacity_gb"], 465);
  EXPECT_EQ(status["capacity_bytes"], (k500GB - 16) * 512);
  EXPECT_TRUE(status["rebuild"].is_null());
  EXPECT_EQ(status["degraded"], false);
  EXPECT_TRUE(status["rebuild_source_disk"].is_null());
  ASSERT_EQ(status["disks"].size(), 2u);
  const nlohmann::ordered_json& disk = status["disks"][1];
  EXPECT_EQ(Keys(disk), (std::vector<std::string>{"disk", "present", "read_error", "model", "serial", "size_gb",
                                                  "size_bytes", "max_lba", "exported_gb", "sector_valid",
                                                  "sector_mode", "sector_mode_code", "array_size", "over_2tb",
                                                  "time_stamp", "time_stamp_iso", "age", "latest_data"}));
  EXPECT_EQ(disk["disk"], 2);
  EXPECT_EQ(disk["model"], "BETA1");
  EXPECT_EQ(disk["serial"], "B0001");
  EXPECT_EQ(disk["size_gb"], 465);
  EXPECT_EQ(disk["max_lba"], k500GB - 1);
  EXPECT_EQ(disk["sector_mode"], "RAID 1");
  EXPECT_EQ(disk["sector_mode_code"], 2);
  EXPECT_EQ(disk["over_2tb"], false);
  EXPECT_EQ(disk["time_stamp"], "20150607080910");
  EXPECT_EQ(disk["time_stamp_iso"], "2015-06-07T08:09:10+00:00");
  EXPECT_EQ(disk["size_bytes"], k500GB * 512);

  // Without ENC: every enclosure, in discovery order; a blank disk has no sector facts.
  const nlohmann::ordered_json all = RunJson({"status", "--json"});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]["enclosure"], 2);
  EXPECT_EQ(all[1]["disks"][0]["sector_valid"], false);
  EXPECT_TRUE(all[1]["disks"][0]["sector_mode"].is_null());
  EXPECT_TRUE(all[1]["disks"][0]["time_stamp"].is_null());
}

TEST_F(StatusCommand, StatusTextShowsWhatTheStatusDisplayShows) {
  MirrorAndBlank();
  const auto lines = Lines(RunOk({"status", "MIR0001"}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Enclosure 1 (USB): DUOMARK    (SN: 0xMIR0001)",
                       "  RAID Status: RAID 1, 465 GB",
                       // Both written at once: neither holds later data than the other.
                       "  Disk 1: ALPHA1, SN: A0001, Mode: RAID 1, Phy. Size 465 GB, written 2015-06-07 08:09:10",
                       "  Disk 2: BETA1, SN: B0001, Mode: RAID 1, Phy. Size 465 GB, written 2015-06-07 08:09:10",
                   }));
}

TEST_F(StatusCommand, DeviceTextReachesTheTerminalEscapedAndJsonWhole) {
  AddHostileEnclosure();
  const std::string label = kHostileLabelText;
  EXPECT_EQ(RunOk({"list"}), "1\t" + label + "\tJBOD\tok\n");
  const auto lines = Lines(RunOk({"status", "1"}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Enclosure 1 (USB): " + label,
                       "  RAID Status: JBOD, Disk 1 465 GB, Disk 2 465 GB",
                       "  Disk 1: \\x1b[2JMODEL\\xc3(, SN: \\x9b31m\\x0d, Mode: Not Config., Phy. Size 465 GB",
                       "  Disk 2: BETA, SN: B0009, Mode: Not Config., Phy. Size 465 GB",
                   }));
  for (const std::string& line : lines) {
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "a raw byte " << int(c) << " in: " << line;
  }

  // JSON escapes the control codes itself; what is no UTF-8 becomes U+FFFD.
  const std::string replaced = "\xEF\xBF\xBD";
  const nlohmann::ordered_json list = RunJson({"list", "--json"});
  EXPECT_EQ(list[0]["label"], "\x1b]0;OWNED\x07" + replaced + "    (SN: 0xX\nREBUILD-FINISHED)");
  EXPECT_EQ(list[0]["serial"], "X\nrebuild-finished");
  const nlohmann::ordered_json status = RunJson({"status", "1", "--json"});
  EXPECT_EQ(status["disks"][0]["model"], "\x1b[2JMODEL" + replaced + "(");
  EXPECT_EQ(status["disks"][0]["serial"], replaced + "31m\r");
  EXPECT_EQ(RunJson({"status", "--json"})[0]["disks"][0]["model"], status["disks"][0]["model"]);
}

TEST_F(StatusCommand, DegradedMirrorIsStampedUnlessReadOnly) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  Emu("pull 1 2");
  const Sector before = ConfigSector(1, 1);
  std::ofstream(tracePath_, std::ios::trunc).close();

  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const std::string readOnly = RunOk({"status", "1", "--read-only"});
  EXPECT_NE(readOnly.find("RAID 1 (Degrade)"), std::string::npos) << readOnly;
  EXPECT_NE(readOnly.find("Warning: Attention! RAID 1 Degrade Mode!"), std::string::npos) << readOnly;
  EXPECT_EQ(ConfigSector(1, 1), before);
  // Not one command that carries data to a disk, no flush and no warm boot.
  std::ifstream trace(tracePath_);
  int commands = 0;
  for (std::string line; std::getline(trace, line); ++commands) {
    const auto call = nlohmann::ordered_json::parse(line);
    EXPECT_NE(call.value("direction", 1), 0) << line;
    EXPECT_EQ(call.value("cdb", std::string()).rfind("FF 05", 0), std::string::npos) << line;
  }
  EXPECT_GT(commands, 0);

  const nlohmann::ordered_json status = RunJson({"status", "1", "--json"});
  EXPECT_EQ(status["degraded"], true);
  EXPECT_EQ(status["mode"], "RAID 1");
  EXPECT_FALSE(status["disks"][1]["present"].get<bool>());
  const Sector after = ConfigSector(1, 1);
  EXPECT_EQ(StampOf(after), "20160101000001");
  EXPECT_EQ(after[sector::kRaidMode], kModeRaid1);
  EXPECT_EQ(status["disks"][0]["time_stamp"], "20160101000001");
}

// One failed IDENTIFY or configuration-sector read used to make disk 2 read as missing:
// disk 1 was stamped a lone survivor and the mirror stayed degraded until a full
// rebuild. A disk that could not be read is unknown: nothing is written because of it.
TEST_F(StatusCommand, AFailedReadLeavesAHealthyMirrorAsItIs) {
  for (const char* kind : {"identify", "config-read"}) {
    SCOPED_TRACE(kind);
    Emu("init");
    AddEnclosure("MIR0001");
    RunOk({"create", "1", "raid1", "--yes"});
    const Sector disk1 = ConfigSector(1, 1);
    const Sector disk2 = ConfigSector(1, 2);
    SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));

    Emu(std::string("fail 1 ") + kind + " --disk 2 --times 1");
    const std::string text = RunOk({"status", "1"});
    EXPECT_NE(text.find("could not be read"), std::string::npos) << text;
    EXPECT_EQ(ConfigSector(1, 1), disk1);
    EXPECT_EQ(ConfigSector(1, 2), disk2);

    Emu(std::string("fail 1 ") + kind + " --disk 2 --times 1");
    const nlohmann::ordered_json faulty = RunJson({"status", "1", "--json"});
    EXPECT_EQ(faulty["disks"][0]["read_error"], false);
    EXPECT_EQ(faulty["disks"][1]["read_error"], true);
    EXPECT_EQ(faulty["disks"][1]["present"], true);
    EXPECT_EQ(ConfigSector(1, 1), disk1);

    // The fault is gone: the mirror is healthy as it was.
    const nlohmann::ordered_json healthy = RunJson({"status", "1", "--json"});
    EXPECT_EQ(healthy["degraded"], false);
    EXPECT_EQ(healthy["mode"], "RAID 1");
    EXPECT_EQ(healthy["disks"][1]["read_error"], false);
  }
}

// Read-only showed the stamp the status update would have written (the time now), which
// no disk holds.
TEST_F(StatusCommand, ReadOnlyShowsTheStampTheDiskHolds) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  Emu("pull 1 2");
  const std::string onDisk = StampOf(ConfigSector(1, 1));
  SetStampTime(ClockAt(2016, 1, 1, 0, 0, 1));
  const nlohmann::ordered_json status = RunJson({"status", "1", "--read-only", "--json"});
  EXPECT_EQ(status["degraded"], true);
  EXPECT_EQ(status["disks"][0]["time_stamp"], onDisk);
  EXPECT_EQ(StampOf(ConfigSector(1, 1)), onDisk);
}

TEST_F(StatusCommand, DumpShowsTheViewersLines) {
  MirrorAndBlank();
  const auto both = Lines(RunOk({"dump", "1"}));
  // Two boxes of header, rule and 32 lines, one blank line apart.
  ASSERT_EQ(both.size(), 2u * 34 + 1);
  EXPECT_EQ(both[0], "Disk 0");
  EXPECT_EQ(both[1], std::string(35, '-'));
  EXPECT_EQ(both[2].substr(0, 19), "0000h : 4B 56 02 00");
  EXPECT_EQ(both[33].substr(0, 7), "01F0h :");
  EXPECT_EQ(both[34], "");
  EXPECT_EQ(both[35], "Disk 1");
  EXPECT_EQ(both[37].substr(0, 19), "0000h : 4B 56 02 01");

  const auto second = Lines(RunOk({"dump", "1", "--disk", "2"}));
  ASSERT_EQ(second.size(), 34u);
  EXPECT_EQ(second[0], "Disk 1");

  EXPECT_EQ(Lines(RunOk({"dump", "2", "--disk", "1"})),
            (std::vector<std::string>{"Disk 0", std::string(35, '-'), "Non-Configuration Disk"}));
}

// The monitoring plugin in each of its four states, one line with performance data.
TEST_F(StatusCommand, CheckFollowsTheMonitoringPluginConventions) {
  MirrorAndBlank();
  const CliRun ok = Run({"check"});
  EXPECT_EQ(ok.code, 0) << ok.out;
  EXPECT_EQ(ok.out.rfind("OK - 2 enclosures: 2 ok | ", 0), 0u) << ok.out;
  EXPECT_NE(ok.out.find("'MIR0001_disks'=2;;;0;2"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("'MIR0001_capacity'=" + std::to_string((k500GB - 16) * 512) + "B;;;0"), std::string::npos)
      << ok.out;
  EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 1);

  // A degraded mirror warns; check writes nothing, however degraded.
  Emu("pull 1 2");
  const Sector before = ConfigSector(1, 1);
  const CliRun warning = Run({"check"});
  EXPECT_EQ(warning.code, 1) << warning.out;
  EXPECT_EQ(warning.out.rfind("WARNING - 2 enclosures: 1 degraded (SN MIR0001), 1 ok | ", 0), 0u) << warning.out;
  EXPECT_EQ(ConfigSector(1, 1), before);
  EXPECT_EQ(Run({"check", "BLANK002"}).code, 0);

  // A RAID 0 with a disk gone is critical, and the worst state wins.
  RunOk({"create", "2", "raid0", "--yes"});
  Emu("pull 2 1");
  const CliRun critical = Run({"check"});
  EXPECT_EQ(critical.code, 2) << critical.out;
  EXPECT_EQ(critical.out.rfind("CRITICAL - 2 enclosures: 1 degraded (SN MIR0001), 1 broken (SN BLANK002) | ", 0), 0u)
      << critical.out;
  EXPECT_EQ(Run({"check", "9"}).code, 2);  // the enclosure asked about is not there

  // A disk that cannot be read is not known to be well (a library that cannot list is
  // the program's test: only a fresh process reads the damaged state).
  Emu("fail 1 identify --disk 1 --times 1");
  const CliRun unknown = Run({"check", "1"});
  EXPECT_EQ(unknown.code, 3) << unknown.out;
  EXPECT_EQ(unknown.out.rfind("UNKNOWN - 1 enclosure: 1 unreadable (SN MIR0001) | ", 0), 0u) << unknown.out;
}

// The plugin line of each case said OK, or left the enclosure out, while something was
// wrong; a serial with a '|' split it, so that a monitoring system took the rest for
// performance data.
TEST_F(StatusCommand, CheckNeverSaysOkByMistake) {
  const auto mirror = [this] {
    AddEnclosure("MIR0001");
    RunOk({"create", "1", "raid1", "--yes"});
  };
  const std::function<void()> silentDegraded = [&] {
    mirror();
    Emu("pull 1 2");
    Emu("fail 1 inquiry --times 2");
  };
  // "A|injected=99": the enclosure's serial, and its disk 1's.
  const std::string hostileHex = "417c696e6a65637465643d3939";
  const struct {
    const char* what;
    std::function<void()> setup;
    std::string enc;
    int code;
    std::string text;  // before the performance data
    std::string perf;  // one item of it, whole
  } cases[] = {
      {"a mirror with its last disk gone", [&] { mirror(); Emu("pull 1 1"); Emu("pull 1 2"); }, "", 2,
       "CRITICAL - 1 enclosure: 1 no disks (SN MIR0001)", "'MIR0001_disks'=0;;;0;2"},
      {"a RAID 0 with both disks gone", [&] {
         AddEnclosure("STR0001");
         RunOk({"create", "1", "raid0", "--yes"});
         Emu("pull 1 2");
         Emu("pull 1 1");
       }, "STR0001", 2, "CRITICAL - 1 enclosure: 1 no disks (SN STR0001)", "'STR0001_capacity'=0B;;;0"},
      {"a degraded mirror whose bridge stops answering", silentDegraded, "", 3,
       "UNKNOWN - 1 enclosure: 1 unreadable (SN MIR0001)", "'MIR0001_disks'=U;;;0;2"},
      {"the same, asked for by serial", silentDegraded, "mir0001", 3, "UNKNOWN - 1 enclosure: 1 unreadable (SN MIR0001)",
       "'MIR0001_rebuild'=U;;;0;100"},
      {"a bridge that does not answer beside a healthy one", [&] {
         mirror();
         AddEnclosure("MIR0002");
         Emu("fail 1 inquiry --times 2");
       }, "", 3, "UNKNOWN - 2 enclosures: 1 ok, 1 unreadable (SN MIR0001)", "'MIR0002_disks'=2;;;0;2"},
      {"a serial that holds '|' and '='", [&] {
         Emu("add-enclosure --serial-hex " + hostileHex);
         Emu("add-disk 1 1 --sectors " + std::to_string(k500GB) + " --serial-hex " + hostileHex);
         Emu("add-disk 1 2 --sectors " + std::to_string(k500GB));
         RunOk({"create", "1", "raid1", "--yes"});
         Emu("pull 1 2");
       }, "", 1, "WARNING - 1 enclosure: 1 degraded (SN A\\x7cinjected=99)", "'A_injected_99_disks'=1;;;0;2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Emu("init");
    c.setup();
    const CliRun run = c.enc.empty() ? Run({"check"}) : Run({"check", c.enc});
    EXPECT_EQ(run.code, c.code) << run.out;
    const auto bar = run.out.find(" | ");
    if (bar == std::string::npos) {
      ADD_FAILURE() << "no performance data: " << run.out;
      continue;
    }
    EXPECT_EQ(run.out.substr(0, bar), c.text);
    // One '|', and every item of the data is 'label'=value;;;min[;max], labels plain.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '|'), 1) << run.out;
    std::istringstream perf(run.out.substr(bar + 3));
    bool found = false;
    for (std::string item; perf >> item;) {
      EXPECT_EQ(item.find_first_of("'=", 1), item.find("'=")) << item;
      EXPECT_EQ(std::count(item.begin(), item.end(), '='), 1) << item;
      found = found || item == c.perf;
    }
    EXPECT_TRUE(found) << c.perf << " in " << run.out;
  }
}

// A bridge that stops answering stays in the metrics, unreadable, and nothing else is
// said of it: its disks and health are not known.
TEST_F(StatusCommand, PrometheusKeepsABridgeThatDoesNotAnswer) {
  AddEnclosure("MIR0001");
  AddEnclosure("MIR0002");
  Emu("fail 1 inquiry");
  const std::string text = RunOk({"status", "--format", "prometheus"});
  EXPECT_NE(text.find("duomark_array_state{serial=\"MIR0001\",enclosure=\"\",state=\"unreadable\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("duomark_disk_present{serial=\"MIR0002\",enclosure=\"1\",disk=\"1\"} 1\n"), std::string::npos)
      << text;
  int unanswered = 0, answered = 0;
  for (const std::string& line : Lines(text)) {
    if (line[0] == '#') continue;
    if (line.find("MIR0001") != std::string::npos) {
      ++unanswered;
      EXPECT_EQ(line.rfind("duomark_array_state{", 0), 0u) << line;
    }
    if (line.find("MIR0002") != std::string::npos) ++answered;
  }
  EXPECT_EQ(unanswered, 1) << text;
  EXPECT_EQ(answered, 6 + 2 * 2) << text;  // six families of the enclosure, two of each disk
}

TEST_F(StatusCommand, CheckNamesARunningRebuildWithItsPercentage) {
  AddEnclosure("MIR0001");
  RunOk({"create", "1", "raid1", "--yes"});
  MakeDisk2Stale(1);
  Emu("set 1 --rebuild-rate 0");
  RunOk({"rebuild", "1", "--from", "1", "--yes"});
  const CliRun run = Run({"check"});
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_EQ(run.out.rfind("WARNING - 1 enclosure: 1 rebuilding (SN MIR0001 0.0 %) | 'MIR0001_rebuild'=0.0%;;;0;100", 0),
            0u)
      << run.out;
  const nlohmann::ordered_json status = RunJson({"status", "1", "--json", "--read-only"});
  ASSERT_TRUE(status["rebuild"].is_object()) << status.dump();
  EXPECT_EQ(status["rebuild"]["percent"], 0.0);
  EXPECT_EQ(status["rebuild"]["max_lba"], k500GB - 17);
  EXPECT_EQ(status["rebuild"]["current_lba"], 0);
}

// Parses the text exposition format back: every sample line is a known metric with
// well-formed labels and a number, every metric has its HELP and TYPE first.
TEST_F(StatusCommand, PrometheusMetricsParseBack) {
  MirrorAndBlank();
  Emu("pull 1 2");
  const Sector before = ConfigSector(1, 1);
  const std::string text = RunOk({"status", "--format", "prometheus"});
  EXPECT_EQ(ConfigSector(1, 1), before) << "metrics never write";
  std::map<std::string, std::map<std::string, double>> samples;  // metric -> labels -> value
  std::set<std::string> typed;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("# HELP ", 0) == 0) continue;
    if (line.rfind("# TYPE ", 0) == 0) {
      std::istringstream in(line.substr(7));
      std::string name, type;
      in >> name >> type;
      EXPECT_EQ(type, "gauge") << line;
      typed.insert(name);
      continue;
    }
    const auto brace = line.find('{');
    const auto close = line.rfind('}');
    ASSERT_NE(brace, std::string::npos) << line;
    ASSERT_NE(close, std::string::npos) << line;
    const std::string name = line.substr(0, brace);
    EXPECT_TRUE(typed.count(name)) << "no TYPE before " << line;
    const std::string labels = line.substr(brace + 1, close - brace - 1);
    // label="value" pairs, values with only the three escapes.
    std::size_t at = 0;
    while (at < labels.size()) {
      const auto equals = labels.find('=', at);
      ASSERT_NE(equals, std::string::npos) << line;
      ASSERT_EQ(labels[equals + 1], '"') << line;
      std::size_t end = equals + 2;
      while (end < labels.size() && labels[end] != '"') end += labels[end] == '\\' ? 2 : 1;
      ASSERT_LT(end, labels.size()) << line;
      at = end + 1;
      if (at < labels.size()) {
        ASSERT_EQ(labels[at], ',') << line;
        ++at;
      }
    }
    char* rest = nullptr;
    const std::string number = line.substr(close + 2);
    const double value = std::strtod(number.c_str(), &rest);
    EXPECT_EQ(*rest, '\0') << line;
    samples[name][labels] = value;
  }
  const std::string mirror = "serial=\"MIR0001\",enclosure=\"1\"";
  EXPECT_EQ(samples["duomark_array_degraded"][mirror], 1);
  EXPECT_EQ(samples["duomark_array_state"][mirror + ",state=\"degraded\""], 1);
  EXPECT_EQ(samples["duomark_array_rebuilding"][mirror], 0);
  EXPECT_EQ(samples["duomark_disk_present"][mirror + ",disk=\"1\""], 1);
  EXPECT_EQ(samples["duomark_disk_present"][mirror + ",disk=\"2\""], 0);
  EXPECT_EQ(samples["duomark_disk_capacity_bytes"][mirror + ",disk=\"1\""], static_cast<double>(k500GB * 512));
  EXPECT_EQ(samples["duomark_array_capacity_bytes"][mirror], static_cast<double>((k500GB - 16) * 512));
  EXPECT_EQ(samples["duomark_array_broken"].size(), 2u);
  EXPECT_EQ(samples["duomark_rebuild_ratio"]["serial=\"BLANK002\",enclosure=\"2\""], 0);
}

TEST_F(StatusCommand, PrometheusLabelsKeepHostileTextInsideTheirQuotes) {
  AddHostileEnclosure();
  const std::string text = RunOk({"status", "--format", "prometheus"});
  for (const std::string& line : Lines(text)) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    if (line[0] == '#') continue;
    // The serial's newline and quote-free text stay in one sample line.
    EXPECT_EQ(line.rfind("duomark_", 0), 0u) << line;
  }
  EXPECT_NE(text.find("serial=\"X\\\\x0arebuild-finished\""), std::string::npos) << text;
}

// The status of a rebuild that its first poll finds over read the enclosure's key from the
// list that the poll's discovery had just rebuilt (a use after free under AddressSanitizer):
// enclosure 1 leaves and the rebuild ends while the status's discovery waits for a disk.
TEST_F(StatusCommand, ARebuildThatEndsAtTheFirstPollIsShownForItsOwnEnclosure) {
  AddEnclosure("OTHER01");
  AddEnclosure("MIRROR0002");
  RunOk({"create", "2", "raid1", "--yes"});
  MakeDisk2Stale(2);
  Emu("set 2 --rebuild-rate 0");
  RunOk({"rebuild", "2", "--from", "1", "--yes"});
  Emu("hang 2 identify --ms 2000 --disk 2");
  const std::int64_t later = clock.EmulatorMs() + 600'000;
  std::thread meanwhile([this, later] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Emu("unplug 1");
    Emu("set 2 --rebuild-rate 400000000");
    std::string error;
    EXPECT_TRUE(emu::SetFakeClock(Dir(), later, error)) << error;
  });
  const CliRun run = Run({"status", "2"});
  meanwhile.join();
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.find("Rebuild Finished!\nEnclosure 1 (USB): DUOMARK    (SN: 0xMIRROR0002)\n") !=
              std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.find("RAID Status: RAID 1, 465 GB\n") != std::string::npos) << run.out;
}

// A lone 3 TB disk on a 1394 bridge without the Over 2TB option exports 2048 GB: the text
// said so while the JSON said 0. Both come from the one figure the status shows.
TEST_F(StatusCommand, ALoneLargeDiskHasOneSizeInTextAndJson) {
  Emu("add-enclosure --transport 1394 --serial 00D3E70000000003");
  Emu("add-disk 1 1 --sectors 5860533168 --model BIG --serial BIG0001");
  const std::string text = RunOk({"status", "1"});
  EXPECT_NE(text.find("RAID Status: JBOD, 2048 GB\n"), std::string::npos) << text;
  const nlohmann::ordered_json json = RunJson({"status", "1", "--json"});
  EXPECT_EQ(json["capacity_gb"], 2048);
  EXPECT_EQ(json["disks"][0]["exported_gb"], 2048);
  EXPECT_EQ(json["disks"][0]["size_gb"], 2794);
}

}  // namespace
}  // namespace duomark::cli::test
