#include "cli/Cli.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>

#include <CLI/CLI.hpp>

#include "bridge/Commands.h"
#include "bridge/DiskIdentity.h"
#include "cli/DeviceText.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/Watch.h"
#include "platform/InstallLayout.h"
#include "raid/Apply.h"
#include "raid/Delete.h"
#include "raid/Monitor.h"
#include "raid/Rebuild.h"
#include "raid/SectorDump.h"

namespace duomark::cli {

namespace {

constexpr const char* kWarmBootFailText = "Warm Reboot Fail.";
constexpr double kWatchIntervalMinSeconds = 1;
constexpr double kWatchIntervalMaxSeconds = 3600;
constexpr int kProgressBarWidth = 30;
constexpr std::int64_t kStopCheckMs = 200;

// The mode words of `create`, in the order of the window's mode choice.
constexpr std::array<const char*, 4> kModeWords = {"raid0", "raid1", "span", "jbod"};

// A number option's value: finite, within [low, high], and whole when asked. CLI11's own
// checks let "nan" and "inf" through, and NaN passes every comparison, so the text is
// read here, once, with a message that says what is wrong.
CLI::Validator NumberIn(double low, double high, bool whole) {
  const auto format = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  const std::string range = "from " + format(low) + " to " + format(high);
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        // Decimal only: strtod alone would also take "0x1", "inf" and "nan".
        const bool decimal = input.find_first_not_of("0123456789+-.eE") == std::string::npos;
        const char* begin = input.c_str();
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(begin, &end);
        const bool number = decimal && !input.empty() && end == begin + input.size() && errno != ERANGE &&
                            std::isfinite(value);
        if (!number || (whole && value != std::floor(value)))
          return std::string(whole ? "not a whole number: " : "not a number: ") + input;
        if (value < low || value > high) return input + " is out of range; it must be " + range;
        return {};
      },
      whole ? "INT " + range : "NUMBER " + range);
}

int ChoiceOf(const std::string& word) {
  for (std::size_t i = 0; i < kModeWords.size(); ++i)
    if (word == kModeWords[i]) return static_cast<int>(i);
  return -1;
}

std::string LocalTimeText() {
  const std::tm now = LocalNow();
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  return text;
}

class Runner {
 public:
  explicit Runner(CliContext& context) : c_(context) {}

  int List(bool json);
  int Status(const std::string& enc, bool json, bool readOnly);
  int Create(const std::string& enc, const std::string& modeWord, bool over2TB, bool yes, bool noWait);
  int Delete(const std::string& enc, int disk, bool yes, bool noWait);
  int Rebuild(const std::string& enc, int from, bool yes, bool noWait);
  int Progress(const std::string& enc, bool follow);
  int Watch(const std::string& exec, double intervalSeconds, bool json);
  int Dump(const std::string& enc, int disk);

 private:
  int Fail(const std::string& message) {
    c_.err << "duomark: " << message << "\n";
    return kExitFailed;
  }
  // The configuration is on the disks, but the bridge did not restart to take it up.
  int WarmBootFailed() {
    return Fail(std::string(kWarmBootFailText) +
                " The configuration was written, but the enclosure still runs the old one: power-cycle it "
                "to take up the new configuration.");
  }
  // Discovers and finds ENC; prints the reason and sets the exit code when it is not there.
  std::optional<int> Locate(const std::string& enc, int& code);
  // An enclosure picked for an operation, after the status update that selecting it runs.
  struct Selection {
    int index = 0;
    StatusView view;
    DeviceRecord* record = nullptr;
  };
  std::optional<Selection> Select(const std::string& enc, const StatusChoices& choices, int& code);
  // The window's Yes/No question; kExitOk when it may go on.
  int Confirm(bool yes, const std::string& question);
  // After the warm boot: waits for the enclosure and prints its new status.
  int AfterWarmBoot(const std::string& path, bool noWait);
  // The status update with the first rebuild poll the window makes when it opens the
  // progress view; a poll that finds the rebuild over ends it as the window does.
  void ShowStatus(int index, bool writeSectors, bool json, Json* collected);
  bool SleepUnlessStopped(std::int64_t ms);

  CliContext& c_;
  Session session_;
};

std::optional<int> Runner::Locate(const std::string& enc, int& code) {
  session_.Discover();
  if (const auto index = session_.Find(enc)) return index;
  c_.err << "duomark: no such enclosure: " << enc << " (" << session_.Count() << " attached)\n";
  code = kExitNoEnclosure;
  return std::nullopt;
}

std::optional<Runner::Selection> Runner::Select(const std::string& enc, const StatusChoices& choices, int& code) {
  const auto index = Locate(enc, code);
  if (!index) return std::nullopt;
  return Selection{*index, session_.Show(*index, choices), &session_.Record(*index)};
}

int Runner::Confirm(bool yes, const std::string& question) {
  if (yes) return kExitOk;
  if (!c_.prompter.Interactive()) {
    c_.err << "duomark: not confirmed: \"" << question
           << "\" needs an answer on a terminal; pass --yes to go ahead without asking\n";
    return kExitRefused;
  }
  if (c_.prompter.AskYesNo(session_.TextTable().WarningMsg, question)) return kExitOk;
  c_.err << "duomark: not confirmed; nothing was changed\n";
  return kExitRefused;
}

bool Runner::SleepUnlessStopped(std::int64_t ms) {
  while (ms > 0) {
    if (c_.stopRequested()) return false;
    const std::int64_t slice = std::min(ms, kStopCheckMs);
    c_.clock.SleepMs(slice);
    ms -= slice;
  }
  return !c_.stopRequested();
}

void Runner::ShowStatus(int index, bool writeSectors, bool json, Json* collected) {
  const std::string path = PathOf(session_.Record(index));
  StatusView view = session_.Show(index, {}, writeSectors);
  std::optional<ProgressShown> progress;
  if (view.polling == PollingChange::Start) {
    RebuildFollower follower;
    const PollResult poll = follower.Poll(session_.Record(index), c_.clock.NowMs());
    progress = follower.Shown();
    if (poll.finished && writeSectors) {
      FinishRebuild(session_.Record(index));
      if (!json) c_.out << session_.TextTable().RebuildFinished << "\n";
      session_.Discover();
      const auto again = session_.FindPath(path);
      if (!again) return;
      index = *again;
      view = session_.Show(index, {}, writeSectors);
      progress.reset();
    }
  }
  if (json) {
    if (collected != nullptr) collected->push_back(StatusJson(session_, index, view));
    return;
  }
  PrintStatusText(c_.out, session_, index, view, progress);
}

int Runner::List(bool json) {
  session_.Discover();
  Json all = Json::array();
  for (int i = 0; i < session_.Count(); ++i) {
    // The mode and state as the status display settles them, without its writes.
    session_.Show(i, {}, false);
    if (json) {
      all.push_back(ListJson(session_, i));
    } else {
      c_.out << ListLine(session_, i) << "\n";
    }
  }
  if (json) c_.out << JsonText(all, 2) << "\n";
  if (!json && session_.Count() == 0) c_.out << kNoDeviceText << "\n";
  return kExitOk;
}

int Runner::Status(const std::string& enc, bool json, bool readOnly) {
  Json collected = Json::array();
  if (!enc.empty()) {
    int code = kExitOk;
    const auto index = Locate(enc, code);
    if (!index) return code;
    ShowStatus(*index, !readOnly, json, &collected);
    if (json) c_.out << JsonText(collected.empty() ? Json() : collected.front(), 2) << "\n";
    return kExitOk;
  }
  session_.Discover();
  if (session_.Count() == 0) {
    c_.out << (json ? std::string("[]") : std::string(kNoDeviceText)) << "\n";
    return kExitOk;
  }
  // A finished rebuild rediscovers, which may reorder the table: go by identifier.
  std::vector<std::string> paths;
  for (int i = 0; i < session_.Count(); ++i) paths.push_back(PathOf(session_.Record(i)));
  bool first = true;
  for (const auto& path : paths) {
    const auto index = session_.FindPath(path);
    if (!index) continue;
    if (!json && !first) c_.out << "\n";
    first = false;
    ShowStatus(*index, !readOnly, json, &collected);
  }
  if (json) c_.out << JsonText(collected, 2) << "\n";
  return kExitOk;
}

int Runner::AfterWarmBoot(const std::string& path, bool noWait) {
  if (noWait) {
    c_.out << "Done; the enclosure restarts now.\n";
    return kExitOk;
  }
  const auto index = session_.WaitForReturn(path, c_.clock, kReturnTimeLimitMs, c_.stopRequested);
  if (!index) {
    if (c_.stopRequested()) {
      c_.err << "duomark: stopped waiting for the enclosure; the change was written\n";
    } else {
      c_.err << "duomark: the enclosure did not return within " << kReturnTimeLimitMs / 1000
             << " s of its warm boot; the change was written\n";
    }
    return kExitOk;
  }
  ShowStatus(*index, true, false, nullptr);
  return kExitOk;
}

int Runner::Create(const std::string& enc, const std::string& modeWord, bool over2TB, bool yes, bool noWait) {
  const int choice = ChoiceOf(modeWord);
  const int mode = ModeForChoice(choice);
  int code = kExitOk;
  const auto picked = Select(enc, {choice, over2TB}, code);
  if (!picked) return code;
  const int index = picked->index;
  DeviceRecord& record = *picked->record;
  if (!picked->view.confirmEnabled) {
    if (choice == kJbodChoice)
      return Fail("JBOD is applied only with the Over 2TB option: add --over-2tb");
    for (int p = 0; p < 2; ++p) {
      if (record.Ports[p].Present && record.DiskReadFailed[p])
        return Fail("disk " + std::to_string(p + 1) + " of enclosure " + std::to_string(index + 1) +
                    " could not be read; nothing was written");
    }
    if (record.BothDisksPresent)
      return Fail("the disks of enclosure " + std::to_string(index + 1) + " are too small to hold a " +
                  RaidModeName(mode) + " volume");
    return Fail(std::string(RaidModeName(mode)) + " needs both disks; enclosure " + std::to_string(index + 1) +
                " has " + std::to_string(record.DiskCount));
  }
  const Texts& texts = session_.TextTable();
  if (over2TB) {
    if (const int refused = Confirm(yes, texts.OSNotSupport2TB)) return refused;
  }
  if (const int refused = Confirm(yes, ChangeQuestion(record, texts))) return refused;
  const OperationOutcome outcome = ApplyRaidMode(record, mode, over2TB);
  if (!outcome.written) return Fail(texts.CreateRaidFail);
  if (!outcome.warmBooted) return WarmBootFailed();
  return AfterWarmBoot(PathOf(record), noWait);
}

int Runner::Delete(const std::string& enc, int disk, bool yes, bool noWait) {
  int code = kExitOk;
  const auto picked = Select(enc, {}, code);
  if (!picked) return code;
  const int index = picked->index;
  const StatusView& view = picked->view;
  DeviceRecord& record = *picked->record;
  const Texts& texts = session_.TextTable();
  const std::string number = std::to_string(index + 1);
  OperationOutcome outcome;
  if (disk != 0) {
    const int port = disk - 1;
    if (!view.disks[port].deleteEnabled) {
      if (!record.Ports[port].Present) return Fail("disk " + std::to_string(disk) + " is not present");
      if (!record.Sectors[port].Valid())
        return Fail("disk " + std::to_string(disk) + " holds no RAID information");
      return Fail("one disk's RAID information is deleted only from a degraded, broken or rebuilding "
                  "array; delete the whole array with: duomark delete " + number);
    }
    if (const int refused = Confirm(yes, texts.ConfirmRAIDChange)) return refused;
    outcome = DeleteDiskRaidInfo(record, port, view.mbrChecked);
  } else {
    if (!view.clearVisible) return Fail("enclosure " + number + " holds no RAID information to delete");
    if (const int refused = Confirm(yes, ChangeQuestion(record, texts))) return refused;
    outcome = DeleteArray(record, view.mbrChecked);
  }
  if (!outcome.written) return Fail(texts.DeleteRaidFail);
  if (!outcome.warmBooted) return WarmBootFailed();
  return AfterWarmBoot(PathOf(record), noWait);
}

int Runner::Rebuild(const std::string& enc, int from, bool yes, bool noWait) {
  int code = kExitOk;
  const auto picked = Select(enc, {}, code);
  if (!picked) return code;
  const int index = picked->index;
  const StatusView& view = picked->view;
  DeviceRecord& record = *picked->record;
  const Texts& texts = session_.TextTable();
  const int source = from - 1;
  const std::string sourceText = "disk " + std::to_string(from);
  const std::string targetText = "disk " + std::to_string(3 - from);
  if (!view.rebuildPageAllowed) return Fail(texts.CannotRebuild);
  if (view.polling == PollingChange::Start)
    return Fail("enclosure " + std::to_string(index + 1) + " is rebuilding already; see: duomark progress " +
                std::to_string(index + 1));
  const bool enabled = view.rebuildButtons && (source == 0 ? view.rebuildButtons->aToB : view.rebuildButtons->bToA);
  if (!enabled) {
    switch (RebuildRefusalFor(record, source)) {
      case RebuildRefusal::HealthyMirror:
        return Fail("the RAID 1 of enclosure " + std::to_string(index + 1) + " is healthy; there is nothing to rebuild");
      case RebuildRefusal::SourceNotMirror:
        return Fail(sourceText + " holds no RAID 1 configuration to copy from");
      case RebuildRefusal::TargetAbsent:
        return Fail(targetText + " is not present");
      case RebuildRefusal::TargetTooSmall:
        if (record.DiskReadFailed[1 - source]) return Fail(targetText + " could not be read; nothing was written");
        return Fail(targetText + " (" + std::to_string(record.DiskMaxLba[1 - source] + 1) +
                    " sectors) cannot hold the array on " + sourceText + " (" +
                    std::to_string(record.Sectors[source].ArraySize()) + " sectors and " +
                    std::to_string(sector::kReservedPerMember) + " reserved)");
      default:
        return Fail("the rebuild from " + sourceText + " is not offered for this enclosure now");
    }
  }
  if (const int refused = Confirm(yes, RebuildQuestion(source, texts))) return refused;
  if (SourceLargerThanTarget(record, source)) {
    if (const int refused = Confirm(yes, texts.FromBigToSmall)) return refused;
  }
  if (!StartRebuild(record, source)) return Fail(texts.CreateRaidFail);
  if (WarmBootBridge(record.DevicePath) == 0) return WarmBootFailed();
  return AfterWarmBoot(PathOf(record), noWait);
}

int Runner::Progress(const std::string& enc, bool follow) {
  int code = kExitOk;
  const auto index = Locate(enc, code);
  if (!index) return code;
  DeviceRecord& record = session_.Record(*index);
  const std::string number = std::to_string(*index + 1);
  if (!record.RebuildActive) return Fail("enclosure " + number + " is not rebuilding");

  const bool bar = c_.outputIsTerminal;
  bool drawn = false;
  const auto endBar = [&] {
    if (drawn) c_.out << "\n";
    drawn = false;
  };
  RebuildFollower follower;
  PollResult poll = follower.Poll(record, c_.clock.NowMs());
  int polls = 1;
  for (;;) {
    if (poll.removedPort) {
      endBar();
      return Fail("disk " + std::to_string(*poll.removedPort + 1) + " of enclosure " + number +
                  " was removed; the rebuild cannot go on");
    }
    if (poll.failed) {
      endBar();
      return Fail("Error");
    }
    if (poll.finished) {
      if (bar) {
        c_.out << "\r" << ProgressBar(follower, kProgressBarWidth) << "\n";
      } else {
        c_.out << ProgressLine(follower) << "\n";
      }
      drawn = false;
      c_.out << session_.TextTable().RebuildFinished << "\n";
      FinishRebuild(record);
      return kExitOk;
    }
    // A rate needs two readings.
    if (!follow && polls == 1) {
      if (!SleepUnlessStopped(kRateSampleMs)) return kExitInterrupted;
      poll = follower.Poll(record, c_.clock.NowMs());
      ++polls;
      continue;
    }
    if (bar) {
      c_.out << "\r" << ProgressBar(follower, kProgressBarWidth) << std::flush;
      drawn = true;
    } else {
      c_.out << ProgressLine(follower) << std::endl;
    }
    if (!follow) {
      endBar();
      return kExitOk;
    }
    if (!SleepUnlessStopped(follower.IntervalMs())) {
      endBar();
      return kExitInterrupted;
    }
    poll = follower.Poll(record, c_.clock.NowMs());
    ++polls;
  }
}

int Runner::Watch(const std::string& exec, double intervalSeconds, bool json) {
  const auto emit = [&](const WatchEvent& event) {
    const std::string time = LocalTimeText();
    c_.out << (json ? JsonText(EventJson(event, time)) : EventLine(event, time)) << std::endl;
    if (exec.empty()) return;
    const int status = c_.runner.Run(exec, EventEnvironment(event, time));
    if (status != 0) c_.err << "duomark: --exec command ended with status " << status << "\n";
  };
  Watcher watcher(session_, static_cast<std::int64_t>(intervalSeconds * 1000.0 + 0.5), emit);
  std::unique_ptr<DeviceEventSource> events = c_.openEvents ? c_.openEvents() : nullptr;
  RunWatchLoop(watcher, events.get(), c_);
  return kExitOk;
}

int Runner::Dump(const std::string& enc, int disk) {
  int code = kExitOk;
  const auto index = Locate(enc, code);
  if (!index) return code;
  DeviceRecord& record = session_.Record(*index);
  if (disk != 0 && !record.Ports[disk - 1].Present) return Fail("disk " + std::to_string(disk) + " is not present");
  RereadRaidInfoSectors(record);
  const auto boxes = ViewerLines(record);
  bool first = true;
  for (int p = 0; p < 2; ++p) {
    if (disk != 0 && p != disk - 1) continue;
    if (boxes[p].empty()) continue;
    if (!first) c_.out << "\n";
    first = false;
    for (const auto& line : boxes[p]) c_.out << line << "\n";
  }
  return kExitOk;
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliContext& context) {
  CLI::App app{"Configures two-disk RAID enclosures: status, create, delete, rebuild and monitoring.", "duomark"};
  app.require_subcommand(1);
  // One short line per parse error, named by the program.
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string("duomark: ") + e.what() + "\n"; });
  app.set_version_flag("--version", std::string("duomark ") + platform::ProgramVersion(), "Print the version and exit");

  std::string enc;
  bool json = false;
  bool yes = false;
  bool noWait = false;
  int disk = 0;

  auto* list = app.add_subcommand("list", "One line per enclosure: number, label, mode, state");
  list->add_flag("--json", json, "As JSON");

  bool readOnly = false;
  auto* status = app.add_subcommand("status", "What the status display shows, per disk and per array");
  status->add_option("ENC", enc, "Enclosure number (1-based) or serial; all when left out");
  status->add_flag("--json", json, "As JSON");
  status->add_flag("--read-only", readOnly, "Send no write at all (a degraded mirror is not stamped)");

  std::string modeWord;
  bool over2TB = false;
  auto* create = app.add_subcommand("create", "Create an array or change its mode");
  create->add_option("ENC", enc, "Enclosure number (1-based) or serial")->required();
  create->add_option("MODE", modeWord, "raid0, raid1, span or jbod")->required()->check(CLI::IsMember(
      std::vector<std::string>(kModeWords.begin(), kModeWords.end())));
  create->add_flag("--over-2tb", over2TB, "Let the array exceed 2^32 sectors (Over 2TB)");

  auto* del = app.add_subcommand("delete", "Delete the array, or one disk's RAID information");
  del->add_option("ENC", enc, "Enclosure number (1-based) or serial")->required();
  del->add_option("--disk", disk, "Only this disk (1 or 2)")->check(NumberIn(1, 2, true));

  int from = 0;
  auto* rebuild = app.add_subcommand("rebuild", "Copy a RAID 1 mirror from one disk to the other");
  rebuild->add_option("ENC", enc, "Enclosure number (1-based) or serial")->required();
  rebuild->add_option("--from", from, "Source disk (1 or 2)")->required()->check(NumberIn(1, 2, true));

  for (auto* command : {create, del, rebuild}) {
    command->add_flag("--yes", yes, "Do not ask; answer every question with yes");
    command->add_flag("--no-wait", noWait, "Do not wait for the enclosure to return from its warm boot");
  }

  bool follow = false;
  auto* progress = app.add_subcommand("progress", "Percentage, LBAs, rate and time left of a rebuild");
  progress->add_option("ENC", enc, "Enclosure number (1-based) or serial")->required();
  progress->add_flag("--follow", follow, "Keep polling until the rebuild ends");

  std::string exec;
  double interval = kHotSwapIntervalMs / 1000.0;
  auto* watch = app.add_subcommand("watch", "Report hot-swap, degrade, rebuild and arrival/removal events");
  watch->add_option("--exec", exec, "Run CMD for every event, with the event in DUOMARK_* variables");
  watch->add_option("--interval", interval, "Seconds between hot-swap checks (default 3)")
      ->check(NumberIn(kWatchIntervalMinSeconds, kWatchIntervalMaxSeconds, false));
  watch->add_flag("--json", json, "One JSON object per line");

  auto* dump = app.add_subcommand("dump", "The configuration sectors as hexadecimal dumps");
  dump->add_option("ENC", enc, "Enclosure number (1-based) or serial")->required();
  dump->add_option("--disk", disk, "Only this disk (1 or 2)")->check(NumberIn(1, 2, true));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help goes to standard output with code 0; every other parse error is bad usage.
    return app.exit(e, context.out, context.err) == 0 ? kExitOk : kExitUsage;
  }

  if (!context.bindLibrary()) {
    context.err << "Initialize the API entries fail!\n";
    return kExitFailed;
  }
  Runner runner(context);
  if (app.got_subcommand(list)) return runner.List(json);
  if (app.got_subcommand(status)) return runner.Status(enc, json, readOnly);
  if (app.got_subcommand(create)) return runner.Create(enc, modeWord, over2TB, yes, noWait);
  if (app.got_subcommand(del)) return runner.Delete(enc, disk, yes, noWait);
  if (app.got_subcommand(rebuild)) return runner.Rebuild(enc, from, yes, noWait);
  if (app.got_subcommand(progress)) return runner.Progress(enc, follow);
  if (app.got_subcommand(watch)) return runner.Watch(exec, interval, json);
  if (app.got_subcommand(dump)) return runner.Dump(enc, disk);
  return kExitUsage;
}

}  // namespace duomark::cli
