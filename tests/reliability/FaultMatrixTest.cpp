// Every operation that writes to the disks, with each library call of its sequence
// failed in turn by the emulator. For each failure: the result and message the user
// gets, the disk images byte for byte, and no warm boot after a failed configuration
// write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/Commands.h"
#include "model/ApplyRules.h"
#include "ops/ConfigWriter.h"
#include "ops/Monitor.h"
#include "ops/Operations.h"
#include "protocol/RaidInfoSector.h"
#include "protocol/TimeStamp.h"
#include "session/Session.h"
#include "tests/reliability/EmulatorHarness.h"
#include "tests/support/ScriptedQuestions.h"

namespace duomark::reliability {
namespace {

// Small disks of two sizes: every sector of them is compared after every case.
constexpr std::uint64_t kDisk0Sectors = 2048;
constexpr std::uint64_t kDisk1Sectors = 2112;
// SPAN keeps 65568 sectors of the pair for itself: its own start has a disk 2 this large.
constexpr std::uint64_t kSpanDisk1Sectors = 65600;
constexpr const char* kWarmRebootFail = "Warm Reboot Fail.";
constexpr const char* kProgressError = "Error";

// What the user is shown at the end: the command's result and the one message, if any.
struct Outcome {
  bool ok = true;
  std::string message;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.ok ? "ok" : "failed") << " \"" << o.message << "\"";
}

// An enclosure prepared for an operation: its folder as prepared, the device table
// the window holds when the user acts, and the images before the operation. Cases run
// in `work`, which is put back to the prepared state after each one.
struct Start {
  std::unique_ptr<EnclosureFolder> prepared;
  std::unique_ptr<EnclosureFolder> work;
  std::unique_ptr<DeviceTable> table;
  std::array<Bytes, 2> images;
  std::array<std::string, 2> imagePaths;  // of `work`
};

void UseFixedClock() {
  SetLocalClock([] { return LocalTimeAt(kStartMs); });
}

// The status update the window runs, through the session, whose writes reach the disks
// (a lone mirror member's stamp); then the table a discovery makes of what it left.
std::unique_ptr<DeviceTable> DiscoverAndShow() {
  testing::ScriptedQuestions questions;
  Session session(Texts{}, questions);
  const std::vector<Enclosure>& listed = session.Refresh();
  EXPECT_EQ(listed.size(), 1u);
  if (!listed.empty()) {
    EXPECT_TRUE(session.Settle(listed[0].key).has_value());
  }
  auto table = Discover();
  EXPECT_EQ(table->DeviceCount, 1);
  return table;
}

// Lets a warm boot end (and a rebuild it started run for `extraMs`).
void FinishBoot(EnclosureFolder& folder, std::int64_t extraMs = 0) {
  folder.Advance(kBootDelayMs + 1);
  Discover();
  folder.Advance(extraMs);
}

void Configure(EnclosureFolder& folder, int mode) {
  auto table = Discover();
  ASSERT_TRUE(WriteRaidConfiguration(table->Record(0), mode, 0, 0, 0));
  ASSERT_EQ(WarmBootBridge(table->Record(0).DevicePath), 1);
  FinishBoot(folder);
}

// Disk 2 of a mirror replaced by a disk that never was a member.
void ReplaceDisk2(EnclosureFolder& folder) {
  const auto table = Discover();
  const std::uint64_t lba = ConfigLbas(table->Record(0))[1];
  const Bytes fresh = EnclosureFolder::Pattern(1, lba);
  ASSERT_TRUE(WriteDiskSector(table->Record(0).DevicePath, static_cast<std::uint32_t>(lba), fresh.data(), 512, 1,
                              0, table->Record(0).Ports[1].Lba48));
  ASSERT_EQ(WarmBootBridge(table->Record(0).DevicePath), 1);
  FinishBoot(folder);
}

using Preparation = std::function<std::unique_ptr<DeviceTable>(EnclosureFolder&)>;

const std::map<std::string, Preparation>& Preparations() {
  static const std::map<std::string, Preparation> kinds = {
      {"unconfigured", {[](EnclosureFolder&) { return DiscoverAndShow(); }}},
      {"mirror", {[](EnclosureFolder& f) {
                    Configure(f, kModeRaid1);
                    return DiscoverAndShow();
                  }}},
      {"mirror large enough for SPAN", {[](EnclosureFolder& f) {
                                          Configure(f, kModeRaid1);
                                          return DiscoverAndShow();
                                        }}},
      {"raid 0", {[](EnclosureFolder& f) {
                    Configure(f, kModeRaid0);
                    return DiscoverAndShow();
                  }}},
      // The status update stamps the lone member, as the window does when it shows it.
      {"mirror with a new disk 2", {[](EnclosureFolder& f) {
                                      Configure(f, kModeRaid1);
                                      ReplaceDisk2(f);
                                      return DiscoverAndShow();
                                    }}},
      // The rebuild has copied everything; the window's last poll has yet to see it.
      {"rebuild run to its end", {[](EnclosureFolder& f) {
                                    Configure(f, kModeRaid1);
                                    ReplaceDisk2(f);
                                    auto table = DiscoverAndShow();
                                    const OperationOutcome request = RequestRebuild(table->Record(0), 0);
                                    EXPECT_TRUE(request.written && request.warmBooted);
                                    f.Advance(kBootDelayMs + 1);
                                    table = DiscoverAndShow();
                                    EXPECT_EQ(table->Record(0).RebuildActive, 1);
                                    f.Advance(60'000);
                                    f.Emu("show");  // the firmware catches up before the images are taken
                                    return table;
                                  }}},
      {"mirror, disk 2 pulled since", {[](EnclosureFolder& f) {
                                         Configure(f, kModeRaid1);
                                         auto table = DiscoverAndShow();
                                         f.Emu("pull 1 2");
                                         return table;
                                       }}},
      {"lone mirror member, disk 2 inserted since", {[](EnclosureFolder& f) {
                                                       Configure(f, kModeRaid1);
                                                       f.Emu("pull 1 2");
                                                       auto table = DiscoverAndShow();
                                                       f.Emu("insert 1 2");
                                                       return table;
                                                     }}},
  };
  return kinds;
}

// Each start is prepared once per test program; its cases run in a copy of it.
Start& StartOf(const std::string& name) {
  static std::map<std::string, Start> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const Preparation& prepare = Preparations().at(name);
  Start start;
  start.prepared =
      EnclosureFolder::Create(kDisk0Sectors, name == "mirror large enough for SPAN" ? kSpanDisk1Sectors : kDisk1Sectors);
  start.prepared->Use();
  start.table = prepare(*start.prepared);
  start.work = start.prepared->Copy();
  for (int port = 0; port < 2; ++port) {
    start.images[port] = start.prepared->ReadImage(port);
    start.imagePaths[port] = start.work->ImagePath(port);
  }
  return made.emplace(name, std::move(start)).first->second;
}

using Run = std::function<Outcome(DeviceTable&, const Texts&)>;
// The golden calls that still happen when call `failed` (0-based) fails.
using Rule = std::function<std::vector<std::size_t>(const std::vector<Step>&, std::size_t failed)>;
// What the user is told when call `failed` fails; nullptr for the run without failure.
using Told = std::function<Outcome(const Step* failed, const Texts&)>;

std::vector<std::size_t> UpTo(std::size_t last) {
  std::vector<std::size_t> kept(last + 1);
  for (std::size_t i = 0; i <= last; ++i) kept[i] = i;
  return kept;
}

// A failed configuration write ends the operation; any other failure is passed over.
std::vector<std::size_t> StopAtConfigWrite(const std::vector<Step>& golden, std::size_t failed) {
  return golden[failed].kind == Step::Kind::ConfigWrite ? UpTo(failed) : UpTo(golden.size() - 1);
}

// A failed progress query ends the poll; a member whose sector cannot be read back is
// not written.
std::vector<std::size_t> FinishRule(const std::vector<Step>& golden, std::size_t failed) {
  // The presence registers are read after the progress query whatever it answered.
  if (golden[failed].kind == Step::Kind::Progress) return {failed, failed + 1, failed + 2};
  std::vector<std::size_t> kept;
  const bool unread = golden[failed].kind == Step::Kind::ConfigRead;
  for (std::size_t i = 0; i < golden.size(); ++i) {
    const bool skipped = unread && i > failed && golden[i].port == golden[failed].port &&
                         (golden[i].kind == Step::Kind::ConfigWrite || golden[i].kind == Step::Kind::Flush);
    if (!skipped) kept.push_back(i);
  }
  return kept;
}

// A presence register that cannot be read counts as unchanged.
std::vector<std::size_t> HotSwapRule(const std::vector<Step>& golden, std::size_t failed) {
  const bool changedPortUnread =
      golden[failed].kind == Step::Kind::RegisterRead && golden[failed].address == kRegisterPort1Present;
  return changedPortUnread ? UpTo(1) : UpTo(golden.size() - 1);
}

// A failed configuration write is told with `message`; a failed warm boot after the
// writes is told too, as the enclosure then still runs its old configuration.
Told FailsWith(std::string Texts::*message) {
  return [message](const Step* failed, const Texts& texts) {
    if (failed != nullptr && failed->kind == Step::Kind::ConfigWrite) return Outcome{false, texts.*message};
    if (failed != nullptr && failed->kind == Step::Kind::WarmBoot) return Outcome{false, kWarmRebootFail};
    return Outcome{};
  };
}

// What the front ends tell of an operation's outcome.
Outcome ToldOf(const OperationOutcome& outcome, const std::string& failure) {
  if (!outcome.written) return {false, failure};
  if (!outcome.warmBooted) return {false, kWarmRebootFail};
  return {};
}

// The writes of a successful run in short: "cfg0:mode2" a configuration sector (with
// "+mark" for the rebuild mark, "blank" for zeros), "wipe0" LBA 0-63 blanked, "mbr0"
// LBA 0 blanked, "flush0", "boot", "read0", "progress", "reg0"/"reg1" presence reads.
std::vector<std::string> Summary(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const std::string port = std::to_string(s.port);
    const bool blank = std::all_of(s.data.begin(), s.data.end(), [](std::uint8_t b) { return b == 0; });
    switch (s.kind) {
      case Step::Kind::ConfigWrite: {
        std::string text = "cfg" + port + ":";
        if (blank) {
          text += "blank";
        } else {
          text += "mode" + std::to_string(s.data[sector::kRaidMode]);
          if (s.data[sector::kRebuildMark] & sector::kRebuildMarkBit) text += "+mark";
        }
        out.push_back(text);
        break;
      }
      case Step::Kind::SectorWrite: {
        std::size_t run = 0;
        while (i + run < steps.size() && steps[i + run].kind == Step::Kind::SectorWrite &&
               steps[i + run].port == s.port && steps[i + run].lba == run && blank &&
               std::all_of(steps[i + run].data.begin(), steps[i + run].data.end(),
                           [](std::uint8_t b) { return b == 0; }))
          ++run;
        if (run == 64) {
          out.push_back("wipe" + port);
          i += 63;
        } else if (s.lba == 0 && blank) {
          out.push_back("mbr" + port);
        } else {
          out.push_back("write" + port + "@" + std::to_string(s.lba));
        }
        break;
      }
      case Step::Kind::Flush: out.push_back("flush" + port); break;
      case Step::Kind::WarmBoot: out.push_back("boot"); break;
      case Step::Kind::ConfigRead: out.push_back("read" + port); break;
      case Step::Kind::Progress: out.push_back("progress"); break;
      case Step::Kind::RegisterRead:
        out.push_back(s.address == kRegisterPort0Present   ? "reg0"
                      : s.address == kRegisterPort1Present ? "reg1"
                                                           : "gate");
        break;
      default: out.push_back(KindName(s.kind)); break;
    }
  }
  return out;
}

struct Operation {
  const char* name;
  const char* start;
  Run run;
  std::vector<std::string> writes;  // Summary() of the run without failure
  Rule rule = StopAtConfigWrite;
  Told told;
};
void PrintTo(const Operation& op, std::ostream* out) { *out << op.name; }

Outcome Create(DeviceTable& table, const Texts& texts, int choice, bool over2TB) {
  return ToldOf(ApplyRaidMode(table.Record(0), ModeForChoice(choice), over2TB), texts.CreateRaidFail);
}

Outcome DeleteAll(DeviceTable& table, const Texts& texts) {
  DeviceRecord& record = table.Record(0);
  return ToldOf(DeleteArray(record, IncludeMbrFor(record)), texts.DeleteRaidFail);
}

Outcome DeleteDisk1(DeviceTable& table, const Texts& texts) {
  DeviceRecord& record = table.Record(0);
  return ToldOf(DeleteDiskRaidInfo(record, 0, IncludeMbrFor(record)), texts.DeleteRaidFail);
}

// The rebuild button's command: the request with its warm boot.
Outcome RebuildFromDisk1(DeviceTable& table, const Texts& texts) {
  return ToldOf(RequestRebuild(table.Record(0), 0), texts.CreateRaidFail);
}

// The poll that sees the end of a rebuild, and what follows it.
Outcome PollToTheEnd(DeviceTable& table, const Texts& texts) {
  DeviceRecord& record = table.Record(0);
  RebuildPollState poll;
  const PollResult result = PollRebuild(record, poll);
  if (result.failed) return {false, kProgressError};
  if (!result.finished) return {false, "not finished"};
  FinishRebuild(record);
  return {true, texts.RebuildFinished};
}

Outcome HotSwapWatch(DeviceTable& table, const Texts& texts) {
  if (HotSwapCheck(table, 0)) return {true, texts.HotSwapMsg};
  return {};
}

// The hot-swap notice, unless the changed disk's presence could not be read.
Outcome HotSwapTold(const Step* failed, const Texts& texts) {
  if (failed && failed->kind == Step::Kind::RegisterRead && failed->address == kRegisterPort1Present) return {};
  return {true, texts.HotSwapMsg};
}

std::vector<std::string> Wipe(std::vector<std::string> head) {
  for (const char* step : {"wipe0", "flush0", "wipe1", "flush1"}) head.push_back(step);
  head.push_back("boot");
  return head;
}

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"CreateRaid0OverMirror", "mirror",
       [](DeviceTable& t, const Texts& x) { return Create(t, x, 0, false); },
       Wipe({"cfg0:mode1", "flush0", "cfg1:mode1", "flush1"}), StopAtConfigWrite,
       FailsWith(&Texts::CreateRaidFail)},
      {"CreateRaid1OverMirror", "mirror",
       [](DeviceTable& t, const Texts& x) { return Create(t, x, 1, false); },
       Wipe({"cfg0:mode2", "flush0", "cfg1:mode2", "flush1"}), StopAtConfigWrite,
       FailsWith(&Texts::CreateRaidFail)},
      // Too small for the sectors SPAN keeps: refused before anything is sent, where the
      // size would otherwise wrap to 2^32 - 1.
      {"CreateSpanOverSmallMirror", "mirror",
       [](DeviceTable& t, const Texts& x) { return Create(t, x, 2, false); }, {}, StopAtConfigWrite,
       [](const Step*, const Texts& texts) { return Outcome{false, texts.CreateRaidFail}; }},
      {"CreateSpanOverMirror", "mirror large enough for SPAN",
       [](DeviceTable& t, const Texts& x) { return Create(t, x, 2, false); },
       Wipe({"cfg0:mode4", "flush0", "cfg1:mode4", "flush1"}), StopAtConfigWrite,
       FailsWith(&Texts::CreateRaidFail)},
      // A mirror turned into JBOD keeps each disk's data: no wipe.
      {"CreateJbodOver2TBOverMirror", "mirror",
       [](DeviceTable& t, const Texts& x) { return Create(t, x, 3, true); },
       {"cfg0:mode5", "flush0", "cfg1:mode5", "flush1", "boot"}, StopAtConfigWrite,
       FailsWith(&Texts::CreateRaidFail)},
      {"CreateJbodOver2TBOnUnconfiguredDisks", "unconfigured",
       [](DeviceTable& t, const Texts& x) { return Create(t, x, 3, true); },
       Wipe({"cfg0:mode5", "flush0", "cfg1:mode5", "flush1"}), StopAtConfigWrite,
       FailsWith(&Texts::CreateRaidFail)},
      // A consistent mirror keeps LBA 0 on delete; every other array loses it.
      {"DeleteMirror", "mirror", DeleteAll, {"cfg0:blank", "flush0", "cfg1:blank", "flush1", "boot"},
       StopAtConfigWrite, FailsWith(&Texts::DeleteRaidFail)},
      {"DeleteRaid0", "raid 0", DeleteAll,
       {"cfg0:blank", "mbr0", "flush0", "cfg1:blank", "mbr1", "flush1", "boot"}, StopAtConfigWrite,
       FailsWith(&Texts::DeleteRaidFail)},
      {"DeleteDisk1OfDegradedMirror", "mirror with a new disk 2", DeleteDisk1,
       {"cfg0:blank", "mbr0", "flush0", "boot"}, StopAtConfigWrite, FailsWith(&Texts::DeleteRaidFail)},
      {"RequestRebuildFromDisk1", "mirror with a new disk 2", RebuildFromDisk1,
       {"cfg0:mode2+mark", "flush0", "cfg1:mode2", "flush1", "boot"}, StopAtConfigWrite,
       [](const Step* failed, const Texts& texts) {
         if (failed && failed->kind == Step::Kind::ConfigWrite) return Outcome{false, texts.CreateRaidFail};
         if (failed && failed->kind == Step::Kind::WarmBoot) return Outcome{false, kWarmRebootFail};
         return Outcome{};
       }},
      {"FinishRebuild", "rebuild run to its end", PollToTheEnd,
       {"progress", "reg0", "reg1", "read0", "cfg0:mode2", "flush0", "read1", "cfg1:mode2", "flush1"}, FinishRule,
       [](const Step* failed, const Texts& texts) {
         if (failed && failed->kind == Step::Kind::Progress) return Outcome{false, kProgressError};
         return Outcome{true, texts.RebuildFinished};
       }},
      // The disk left behind gets a new stamp and forgets its partner.
      {"HotSwapDisk2Pulled", "mirror, disk 2 pulled since", HotSwapWatch, {"reg0", "reg1", "cfg0:mode2", "flush0"},
       HotSwapRule,
       HotSwapTold},
      // Two members and no rebuild mark: nothing to write.
      {"HotSwapDisk2Inserted", "lone mirror member, disk 2 inserted since", HotSwapWatch, {"reg0", "reg1"},
       HotSwapRule,
       HotSwapTold},
  };
  return ops;
}

class FaultMatrix : public ::testing::TestWithParam<Operation> {
 protected:
  void SetUp() override {
    ASSERT_NE(BoundLibrary(), nullptr) << "the built stand-in library could not be bound";
    UseFixedClock();
  }
  void TearDown() override { SetLocalClock({}); }

  struct Result {
    std::vector<Step> steps;
    Outcome outcome;
    std::array<Bytes, 2> images;
  };

  // One run from the prepared state, with call `failCall` (1-based, 0 none) failed.
  static Result RunCase(const Operation& op, Start& start, int failCall) {
    EnclosureFolder& folder = *start.work;
    folder.RestoreState(*start.prepared);
    folder.Use();
    auto table = MakeDeviceTable();
    *table = *start.table;
    Result result;
    {
      CallTap tap(folder.Dir(), ConfigLbas(table->Record(0)), failCall);
      result.outcome = op.run(*table, Texts{});
      result.steps = tap.Steps();
    }
    for (int port = 0; port < 2; ++port) result.images[port] = ReadFileBytes(start.imagePaths[port]);
    return result;
  }

  // Puts the images back as prepared: every sector written, or the whole image when
  // it holds more changes than the writes account for.
  static void PutBack(Start& start, const Result& result, const std::array<Bytes, 2>& expected) {
    for (int port = 0; port < 2; ++port) {
      if (result.images[port] != expected[port]) {
        CopySectorsInto(start.imagePaths[port], start.images[port], 0, start.images[port].size() / 512);
        continue;
      }
      for (const Step& s : result.steps)
        if (s.IsWrite() && s.port == port) CopySectorsInto(start.imagePaths[port], start.images[port], s.lba, 1);
    }
  }
};

std::string Listing(const std::vector<Step>& steps) {
  std::ostringstream text;
  for (std::size_t i = 0; i < steps.size(); ++i) text << "\n  " << i + 1 << ": " << Describe(steps[i]);
  return text.str();
}

// The start's images with the sectors of every successful write put in.
std::array<Bytes, 2> Written(const Start& start, const std::vector<Step>& steps) {
  std::array<Bytes, 2> images = start.images;
  for (const Step& s : steps) {
    if (!s.IsWrite() || s.result != 1) continue;
    Bytes& image = images.at(static_cast<std::size_t>(s.port));
    std::copy(s.data.begin(), s.data.end(), image.begin() + static_cast<std::ptrdiff_t>(s.lba * 512));
  }
  return images;
}

// The calls to fail. Within a run of blanking writes to one disk (LBA 0-63) every write
// takes the same path, so the first two, a middle one and the last stand for the run;
// DUOMARK_FAULT_MATRIX=full fails every one of them too.
std::vector<std::size_t> CallsToFail(const std::vector<Step>& golden) {
  const char* mode = std::getenv("DUOMARK_FAULT_MATRIX");
  const bool full = mode != nullptr && std::string(mode) == "full";
  std::vector<std::size_t> calls;
  for (std::size_t i = 0; i < golden.size();) {
    std::size_t run = 1;
    while (i + run < golden.size() && golden[i + run].kind == Step::Kind::SectorWrite &&
           golden[i].kind == Step::Kind::SectorWrite && golden[i + run].port == golden[i].port)
      ++run;
    for (std::size_t k = 0; k < run; ++k)
      if (full || run < 5 || k <= 1 || k == run / 2 || k == run - 1) calls.push_back(i + k);
    i += run;
  }
  return calls;
}

TEST_P(FaultMatrix, EachCallFailedInTurn) {
  const Operation& op = GetParam();
  const Texts texts;
  Start& start = StartOf(op.start);

  const Result golden = RunCase(op, start, 0);
  const std::array<Bytes, 2> goldenImages = Written(start, golden.steps);
  PutBack(start, golden, goldenImages);
  ASSERT_EQ(Summary(golden.steps), op.writes) << Listing(golden.steps);
  for (const Step& s : golden.steps) ASSERT_EQ(s.result, 1) << Listing(golden.steps);
  EXPECT_EQ(golden.outcome, op.told(nullptr, texts));
  EXPECT_TRUE(golden.images == goldenImages);

  for (const std::size_t failed : CallsToFail(golden.steps)) {
    const Step& target = golden.steps[failed];
    SCOPED_TRACE("call " + std::to_string(failed + 1) + " failed: " + Describe(target, false));
    const Result run = RunCase(op, start, static_cast<int>(failed) + 1);
    const std::array<Bytes, 2> expected = Written(start, run.steps);
    PutBack(start, run, expected);

    // The emulator failed exactly that call.
    ASSERT_GT(run.steps.size(), failed) << Listing(run.steps);
    EXPECT_NE(run.steps[failed].result, 1);

    const std::vector<std::size_t> kept = op.rule(golden.steps, failed);
    ASSERT_EQ(run.steps.size(), kept.size()) << "made:" << Listing(run.steps);
    for (std::size_t k = 0; k < kept.size(); ++k)
      EXPECT_TRUE(run.steps[k].SameCommand(golden.steps[kept[k]]))
          << "call " << k + 1 << " was " << Describe(run.steps[k]) << ", expected "
          << Describe(golden.steps[kept[k]]);

    EXPECT_EQ(run.outcome, op.told(&target, texts));
    for (int port = 0; port < 2; ++port)
      EXPECT_TRUE(run.images[port] == expected[port]) << "disk " << port + 1 << " holds other sectors";

    if (target.kind == Step::Kind::ConfigWrite) {
      for (std::size_t k = failed; k < run.steps.size(); ++k)
        EXPECT_NE(run.steps[k].kind, Step::Kind::WarmBoot) << "warm boot after the failed write";
      EXPECT_FALSE(start.work->Enclosure()["booting"].get<bool>());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultMatrix, ::testing::ValuesIn(Operations()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duomark::reliability
