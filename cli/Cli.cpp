#include "cli/Cli.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/DeviceText.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/Watch.h"
#include "model/ApplyRules.h"
#include "model/Identifiers.h"
#include "platform/InstallLayout.h"
#include "protocol/TimeStamp.h"
#include "session/Session.h"

namespace duomark::cli {

namespace {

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

// The window's questions on the terminal: --yes answers them all; without a terminal
// nothing is asked and the command changes nothing.
class TerminalQuestions : public Questions {
 public:
  TerminalQuestions(CliContext& context, const Texts& texts) : c_(context), texts_(texts) {}
  bool yes = false;

  bool Ask(const std::string& text) override {
    if (yes) return true;
    if (!c_.prompter.Interactive()) {
      unanswered_ = text;
      return false;
    }
    return c_.prompter.AskYesNo(texts_.WarningMsg, text);
  }
  // Why a question went without a yes, in one line.
  std::string Refusal() const {
    if (!unanswered_.empty())
      return "not confirmed: \"" + unanswered_ + "\" needs an answer on a terminal; pass --yes to go ahead without asking";
    return "not confirmed; nothing was changed";
  }

 private:
  CliContext& c_;
  const Texts& texts_;
  std::string unanswered_;
};

// How often the tool looks for an enclosure coming back from its warm boot.
constexpr std::int64_t kReturnPollMs = 250;
// An enclosure that restarts faster than we look is never seen gone; once it has been
// listed this long after the warm boot it counts as back.
constexpr std::int64_t kReturnGraceMs = 3000;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<int> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

class Runner {
 public:
  explicit Runner(CliContext& context) : c_(context), questions_(context, texts_), session_(texts_, questions_) {}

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
  // Discovers and finds ENC: a number 1..count, else an exact serial, else a serial that
  // matches one enclosure regardless of case (with or without "0x"). Prints the reason
  // and sets the exit code when it is not there.
  const Enclosure* Locate(const std::string& enc, int& code);
  // An operation's outcome as the exit code, with its message.
  int Finish(const Outcome& outcome, bool noWait, const std::string& key);
  // After the warm boot: waits for the enclosure and prints its new status.
  int AfterWarmBoot(const std::string& key, bool noWait);
  // The status update with the first rebuild poll the window makes when it opens the
  // progress view; a poll that finds the rebuild over ends it as the window does.
  void ShowStatus(const std::string& key, Writes writes, bool json, Json* collected);
  bool SleepUnlessStopped(std::int64_t ms);

  CliContext& c_;
  Texts texts_;
  TerminalQuestions questions_;
  Session session_;
};

const Enclosure* Runner::Locate(const std::string& enc, int& code) {
  const std::vector<Enclosure>& all = session_.Refresh();
  const int count = static_cast<int>(all.size());
  if (const auto number = ParseNumber(enc); number && *number >= 1 && *number <= count)
    return &all[static_cast<std::size_t>(*number - 1)];
  const Enclosure* folded = nullptr;
  int foldedMatches = 0;
  std::string wanted = Lower(enc);
  if (wanted.rfind("0x", 0) == 0) wanted.erase(0, 2);
  for (const Enclosure& enclosure : all) {
    if (enclosure.serial.empty()) continue;
    if (enclosure.serial == enc) return &enclosure;
    if (Lower(enclosure.serial) == wanted) {
      folded = &enclosure;
      ++foldedMatches;
    }
  }
  // Serials that differ only in letter case are different enclosures: ambiguous.
  if (foldedMatches == 1) return folded;
  c_.err << "duomark: no such enclosure: " << enc << " (" << count << " attached)\n";
  code = kExitNoEnclosure;
  return nullptr;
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

void Runner::ShowStatus(const std::string& key, Writes writes, bool json, Json* collected) {
  std::optional<StatusSnapshot> status = session_.Settle(key, {}, writes);
  if (!status) return;
  std::optional<ProgressShown> progress;
  if (status->rebuilding) {
    RebuildFollower follower;
    const PollOutcome poll = session_.Poll(key, writes);
    follower.Take(poll.poll, c_.clock.NowMs());
    progress = follower.Shown();
    if (poll.refreshed) {
      if (poll.poll.finished && !json) c_.out << texts_.RebuildFinished << "\n";
      status = session_.Settle(key, {}, writes);
      if (!status) return;
      progress.reset();
    }
  }
  const Enclosure& enclosure = *session_.Find(key);
  const DeviceRecord& record = *session_.RecordOf(key);
  if (json) {
    if (collected != nullptr) collected->push_back(StatusJson(enclosure, record, *status));
    return;
  }
  PrintStatusText(c_.out, texts_, enclosure, record, *status, progress);
}

int Runner::List(bool json) {
  session_.Refresh();
  Json all = Json::array();
  for (const Enclosure& enclosure : session_.Enclosures()) {
    // The mode and state as the status display settles them, without its writes.
    session_.Settle(enclosure.key, {}, Writes::None);
    const DeviceRecord& record = *session_.RecordOf(enclosure.key);
    if (json) {
      all.push_back(ListJson(enclosure, record));
    } else {
      c_.out << ListLine(enclosure, record) << "\n";
    }
  }
  if (json) c_.out << JsonText(all, 2) << "\n";
  if (!json && session_.Enclosures().empty()) c_.out << kNoDeviceText << "\n";
  return kExitOk;
}

int Runner::Status(const std::string& enc, bool json, bool readOnly) {
  const Writes writes = readOnly ? Writes::None : Writes::Allowed;
  Json collected = Json::array();
  if (!enc.empty()) {
    int code = kExitOk;
    const Enclosure* enclosure = Locate(enc, code);
    if (enclosure == nullptr) return code;
    ShowStatus(enclosure->key, writes, json, &collected);
    if (json) c_.out << JsonText(collected.empty() ? Json() : collected.front(), 2) << "\n";
    return kExitOk;
  }
  session_.Refresh();
  if (session_.Enclosures().empty()) {
    c_.out << (json ? std::string("[]") : std::string(kNoDeviceText)) << "\n";
    return kExitOk;
  }
  // A finished rebuild rediscovers, which may reorder the list: go by key.
  std::vector<std::string> keys;
  for (const Enclosure& enclosure : session_.Enclosures()) keys.push_back(enclosure.key);
  bool first = true;
  for (const std::string& key : keys) {
    if (session_.Find(key) == nullptr) continue;
    if (!json && !first) c_.out << "\n";
    first = false;
    ShowStatus(key, writes, json, &collected);
  }
  if (json) c_.out << JsonText(collected, 2) << "\n";
  return kExitOk;
}

int Runner::AfterWarmBoot(const std::string& key, bool noWait) {
  if (noWait) {
    c_.out << "Done; the enclosure restarts now.\n";
    return kExitOk;
  }
  const std::int64_t start = c_.clock.NowMs();
  bool seenGone = false;
  for (;;) {
    const std::int64_t now = c_.clock.NowMs();
    if (!session_.Listed(key)) {
      seenGone = true;
    } else if (seenGone || now - start >= kReturnGraceMs) {
      session_.Refresh();
      if (session_.Find(key) != nullptr) break;
    }
    if (now - start >= kReturnTimeLimitMs || c_.stopRequested()) {
      if (c_.stopRequested()) {
        c_.err << "duomark: stopped waiting for the enclosure; the change was written\n";
      } else {
        c_.err << "duomark: the enclosure did not return within " << kReturnTimeLimitMs / 1000
               << " s of its warm boot; the change was written\n";
      }
      return kExitOk;
    }
    c_.clock.SleepMs(kReturnPollMs);
  }
  ShowStatus(key, Writes::Allowed, false, nullptr);
  return kExitOk;
}

int Runner::Finish(const Outcome& outcome, bool noWait, const std::string& key) {
  switch (outcome.kind) {
    case OutcomeKind::Done:
      return AfterWarmBoot(key, noWait);
    case OutcomeKind::Declined:
      c_.err << "duomark: " << questions_.Refusal() << "\n";
      return kExitRefused;
    case OutcomeKind::WarmBootFailed:
      // The configuration is on the disks, but the bridge did not restart to take it up.
      return Fail(outcome.message +
                  " The configuration was written, but the enclosure still runs the old one: power-cycle it "
                  "to take up the new configuration.");
    case OutcomeKind::NoEnclosure:
      c_.err << "duomark: the enclosure is gone\n";
      return kExitNoEnclosure;
    default:
      return Fail(outcome.message);
  }
}

int Runner::Create(const std::string& enc, const std::string& modeWord, bool over2TB, bool yes, bool noWait) {
  const int choice = ChoiceOf(modeWord);
  int code = kExitOk;
  const Enclosure* enclosure = Locate(enc, code);
  if (enclosure == nullptr) return code;
  const std::string key = enclosure->key;
  questions_.yes = yes;
  const std::optional<StatusSnapshot> status = session_.Settle(key, {choice, over2TB});
  // The Over 2TB question comes first, as the option is set before the mode is applied.
  if (status && status->allowed.apply && over2TB && !session_.ConfirmOver2TB())
    return Finish({OutcomeKind::Declined, {}, false}, noWait, key);
  Outcome outcome = session_.Apply(key, choice, over2TB);
  // The window's Over 2TB box is an option here: name it.
  if (outcome.kind == OutcomeKind::NotOffered && choice == kJbodChoice && !over2TB) outcome.message += ": add --over-2tb";
  return Finish(outcome, noWait, key);
}

int Runner::Delete(const std::string& enc, int disk, bool yes, bool noWait) {
  int code = kExitOk;
  const Enclosure* enclosure = Locate(enc, code);
  if (enclosure == nullptr) return code;
  const std::string key = enclosure->key;
  questions_.yes = yes;
  session_.Settle(key);
  Outcome outcome = disk != 0 ? session_.DeleteDisk(key, disk - 1) : session_.DeleteArray(key);
  if (outcome.kind == OutcomeKind::NotOffered && outcome.message.rfind("one disk's", 0) == 0)
    outcome.message += "; delete the whole array with: duomark delete " + std::to_string(enclosure->number);
  return Finish(outcome, noWait, key);
}

int Runner::Rebuild(const std::string& enc, int from, bool yes, bool noWait) {
  int code = kExitOk;
  const Enclosure* enclosure = Locate(enc, code);
  if (enclosure == nullptr) return code;
  const std::string key = enclosure->key;
  const int number = enclosure->number;
  questions_.yes = yes;
  session_.Settle(key);
  Outcome outcome = session_.RequestRebuild(key, from - 1);
  if (outcome.kind == OutcomeKind::NotOffered && outcome.message.find("is rebuilding already") != std::string::npos)
    outcome.message += "; see: duomark progress " + std::to_string(number);
  return Finish(outcome, noWait, key);
}

int Runner::Progress(const std::string& enc, bool follow) {
  int code = kExitOk;
  const Enclosure* enclosure = Locate(enc, code);
  if (enclosure == nullptr) return code;
  const std::string key = enclosure->key;
  const std::string number = std::to_string(enclosure->number);
  if (!session_.RecordOf(key)->RebuildActive) return Fail("enclosure " + number + " is not rebuilding");

  const bool bar = c_.outputIsTerminal;
  bool drawn = false;
  const auto endBar = [&] {
    if (drawn) c_.out << "\n";
    drawn = false;
  };
  RebuildFollower follower;
  const auto poll = [&] {
    const PollOutcome outcome = session_.Poll(key);
    follower.Take(outcome.poll, c_.clock.NowMs());
    return outcome.poll;
  };
  PollResult result = poll();
  int polls = 1;
  for (;;) {
    if (result.removedPort) {
      endBar();
      return Fail("disk " + std::to_string(*result.removedPort + 1) + " of enclosure " + number +
                  " was removed; the rebuild cannot go on");
    }
    if (result.failed) {
      endBar();
      return Fail("Error");
    }
    if (result.finished) {
      // The session has cleared the members' rebuild state, as the window does.
      if (bar) {
        c_.out << "\r" << ProgressBar(follower, kProgressBarWidth) << "\n";
      } else {
        c_.out << ProgressLine(follower) << "\n";
      }
      drawn = false;
      c_.out << texts_.RebuildFinished << "\n";
      return kExitOk;
    }
    // A rate needs two readings.
    if (!follow && polls == 1) {
      if (!SleepUnlessStopped(kRateSampleMs)) return kExitInterrupted;
      result = poll();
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
    result = poll();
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
  const Enclosure* enclosure = Locate(enc, code);
  if (enclosure == nullptr) return code;
  const DeviceRecord& record = *session_.RecordOf(enclosure->key);
  if (disk != 0 && !record.Ports[disk - 1].Present) return Fail("disk " + std::to_string(disk) + " is not present");
  const auto boxes = session_.ReadSectorDump(enclosure->key);
  bool first = true;
  for (int p = 0; p < 2; ++p) {
    if (disk != 0 && p != disk - 1) continue;
    if (boxes[static_cast<std::size_t>(p)].empty()) continue;
    if (!first) c_.out << "\n";
    first = false;
    for (const auto& line : boxes[static_cast<std::size_t>(p)]) c_.out << line << "\n";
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
