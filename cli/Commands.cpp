/*
 * Carries out each command-line operation over one shared session. Commands that name an enclosure
 * first resolve it through Locate, which refreshes the session's list. The writing commands
 * (create, delete, rebuild) go through Operate, which sets the `yes` answer and the
 * wait-for-return flag, then runs the operation; Finish then turns the outcome into output and an
 * exit code. The lock and return policies built in the constructor refer back to the context and
 * to `waitForReturn_`, so values set just before a run take effect for it. TerminalQuestions
 * supplies confirmations: it says yes, declines when there is no terminal, or prompts.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli/Cli.h"
#include "cli/DeviceText.h"
#include "cli/EnclosureLookup.h"
#include "cli/Monitoring.h"
#include "cli/Progress.h"
#include "cli/TimeText.h"
#include "cli/Watch.h"
#include "model/ApplyRules.h"
#include "model/Identifiers.h"
#include "model/PlannedChange.h"

namespace duomark::cli {

namespace {

// Characters given to ProgressBar for the bar itself.
constexpr int kProgressBarWidth = 30;
// Longest single sleep in SleepUnlessStopped, so Ctrl-C is noticed within about 200 ms.
constexpr std::int64_t kStopCheckMs = 200;

// Every object of `progress --json` has these keys, in this order; one of an enclosure
// that is not rebuilding has only its identity.
Json ProgressIdentityJson(const Enclosure& enclosure, bool rebuilding) {
  Json json;
  json["enclosure"] = enclosure.number;
  json["serial"] = enclosure.serial;
  json["rebuilding"] = rebuilding;
  // The reading's fields start as null, so an object for an enclosure that is not rebuilding still
  // carries every key.
  for (const char* key : {"percent", "current_lba", "max_lba", "bytes_per_second", "seconds_left"}) json[key] = Json();
  json["finished"] = false;
  json["error"] = Json();
  return json;
}

// Fills the reading's fields from the follower. A failed reading nulls the LBAs, rate and time
// left. The byte rate is sectors per second times 512, so 2000 sectors/s gives 1024000.
Json ProgressJson(const Enclosure& enclosure, const RebuildFollower& follower, const PollResult& result) {
  const ProgressShown shown = follower.Shown();
  Json json = ProgressIdentityJson(enclosure, true);
  json["percent"] = shown.percent ? Json(*shown.percent) : Json();
  json["current_lba"] = shown.failed ? Json() : Json(shown.currentLba);
  json["max_lba"] = shown.failed ? Json() : Json(shown.maxLba);
  const auto rate = follower.SectorsPerSecond();
  json["bytes_per_second"] = rate && !shown.failed ? Json(*rate * 512.0) : Json();
  const auto left = follower.SecondsLeft();
  json["seconds_left"] = left && !shown.failed ? Json(*left) : Json();
  json["finished"] = result.finished;
  std::string error;
  if (result.removedPort) error = "disk " + std::to_string(*result.removedPort + 1) + " was removed";
  // Set after the removed-disk text, so "Error" wins when a reading reports both.
  if (result.failed) error = "Error";
  json["error"] = error.empty() ? Json() : Json(error);
  return json;
}

// "Enclosure SN X" (or "enclosure SN X" within a sentence), for lines that must name
// the enclosure the same way however the list is ordered.
std::string EnclosureName(const std::string& serial, bool capital) {
  const std::string word = capital ? "Enclosure" : "enclosure";
  // An empty serial reads "(no serial)"; otherwise the serial passes through TerminalText before
  // it is printed.
  return serial.empty() ? word + " (no serial)" : word + " SN " + TerminalText(serial);
}

// The command line waits for another program's lock and says so.
LockPolicy LockPolicyFor(CliContext& context, std::int64_t waitLockMs) {
  LockPolicy policy;
  policy.program = "duomark";
  policy.waitMs = waitLockMs;
  // Called by the session while it waits for another program's lock. A wait of 30000 ms prints
  // "waiting up to 30 s"; an unknown holder is named "another program".
  policy.waiting = [&context, waitLockMs](const std::string& serial, const std::string& holder) {
    context.err << "duomark: " << EnclosureName(serial, false) << " is being changed by "
                << (holder.empty() ? std::string("another program") : TerminalText(holder)) << "; waiting up to "
                << static_cast<double>(waitLockMs) / 1000 << " s\n";
  };
  return policy;
}

// An operation waits for the enclosure's return from its restart and checks it, unless
// told not to.
ReturnPolicy ReturnPolicyFor(CliContext& context, const bool& wait) {
  ReturnPolicy policy;
  policy.wait = [&wait] { return wait; };
  policy.nowMs = [&context] { return context.clock.NowMs(); };
  policy.sleepMs = [&context](std::int64_t ms) { context.clock.SleepMs(ms); };
  policy.stopRequested = [&context] { return context.stopRequested(); };
  policy.waiting = [&context](const std::string& serial) {
    context.err << "duomark: waiting for " << EnclosureName(serial, false) << " to return from its restart\n";
  };
  // The session gives up on the enclosure's return after 60 s; Finish reports that as NotBack.
  policy.limitMs = kReturnTimeLimitMs;
  return policy;
}

// What a checked change came to, in one line; `rebuilt` when a requested rebuild has
// already run to its end.
std::string ResultLine(const PlannedChange& change, bool rebuilt) {
  // Ports are 0-based and disks 1-based. With two ports, `2 - port` is the other disk's number:
  // port 0 is disk 1, and the rebuilt disk is 2.
  const std::string name = EnclosureName(change.serial, false);
  const std::string disk = "disk " + std::to_string(change.port + 1);
  switch (change.kind) {
    case PlannedChange::Kind::Apply:
      // JBOD without Over 2TB is described as unconfigured disks, not as a JBOD array.
      return "Done: " + name + " is back as " +
             (change.newMode == kModeJbod && !change.over2TB ? std::string("JBOD (unconfigured disks)")
                                                             : std::string(RaidModeName(change.newMode))) +
             ".";
    case PlannedChange::Kind::DeleteArray:
      return "Done: " + name + " is back with no array.";
    case PlannedChange::Kind::DeleteDisk:
      return "Done: " + disk + " of " + name + " holds no RAID information now.";
    case PlannedChange::Kind::Rebuild:
      if (rebuilt)
        return "Done: " + name + " is a whole RAID 1 again: disk " + std::to_string(2 - change.port) +
               " was rebuilt from " + disk + ".";
      return "Done: " + name + " rebuilds disk " + std::to_string(2 - change.port) + " from " + disk +
             "; follow it with: duomark progress " + TerminalText(change.serial);
  }
  // Reached only for a kind outside the cases above.
  return "Done.";
}

}  // namespace

bool TerminalQuestions::Ask(const std::string& text) {
  // `--yes` answers every question without looking at the terminal.
  if (yes) return true;
  if (!c_.prompter.Interactive()) {
    // Without a terminal, the question is kept so Refusal can name it, and the answer is no.
    unanswered_ = text;
    return false;
  }
  return c_.prompter.AskYesNo(texts_.WarningMsg, text);
}

void TerminalQuestions::Announce(const PlannedChange& change) {
  c_.out << EnclosureName(change.serial, true) << ": " << DescribeChange(change) << ".\n" << std::flush;
}

// The message names the question that needed a terminal and points to --yes; otherwise it gives
// the plain refusal.
std::string TerminalQuestions::Refusal() const {
  if (!unanswered_.empty())
    return "not confirmed: \"" + unanswered_ + "\" needs an answer on a terminal; pass --yes to go ahead without asking";
  return "not confirmed; nothing was changed";
}

// The session gets the shared texts, the question answerer and both policies. These are the
// objects Operate later adjusts through `questions_.yes` and `waitForReturn_`.
Commands::Commands(CliContext& context, std::int64_t waitLockMs)
    : c_(context),
      questions_(context, texts_),
      session_(texts_, questions_, LockPolicyFor(context, waitLockMs), nullptr, ReturnPolicyFor(context, waitForReturn_)) {}

// Prints the message on standard error and returns exit code 1, so callers can `return Fail(...)`.
int Commands::Fail(const std::string& message) {
  c_.err << "duomark: " << message << "\n";
  return kExitFailed;
}

// Sets `code` to 6 only when the last refresh failed to list; otherwise it leaves `code` alone and
// returns false.
bool Commands::ListingFailed(int& code) {
  if (!session_.ListingFailed()) return false;
  c_.err << "duomark: the bridge library could not list the enclosures\n";
  code = kExitLibrary;
  return true;
}

// Refreshes, then resolves ENC against the fresh list. A unique match returns the enclosure. No
// match or several matches print why, with the attached count for no match, and set code 4.
std::optional<Enclosure> Commands::Locate(const std::string& enc, int& code) {
  const std::vector<Enclosure> all = session_.Refresh();
  if (ListingFailed(code)) return std::nullopt;
  const EnclosureLookup lookup = LookUpEnclosure(enc, all);
  if (lookup.Found()) return lookup.named.front().enclosure;
  if (lookup.Ambiguous()) {
    c_.err << "duomark: " << AmbiguityText(enc, lookup) << "\n";
  } else {
    c_.err << "duomark: no such enclosure: " << TerminalText(enc) << " (" << all.size() << " attached)\n";
  }
  code = kExitNoEnclosure;
  return std::nullopt;
}

// Sleeps in slices of at most 200 ms: 1000 ms is five slices. Returns false as soon as a stop is
// requested, including during the last slice.
bool Commands::SleepUnlessStopped(std::int64_t ms) {
  while (ms > 0) {
    if (c_.stopRequested()) return false;
    const std::int64_t slice = std::min(ms, kStopCheckMs);
    c_.clock.SleepMs(slice);
    ms -= slice;
  }
  return !c_.stopRequested();
}

// A single reading gives the follower no second point, so this shows position only, not rate. In
// JSON the state is added to `collected`, or dropped when that is null.
void Commands::PrintState(const EnclosureState& state, const std::optional<PollResult>& poll, bool json,
                          Json* collected) {
  std::optional<ProgressShown> progress;
  if (poll && state.rebuild.running) {
    RebuildFollower follower;
    follower.Take(*poll, c_.clock.NowMs());
    progress = follower.Shown();
  }
  if (json) {
    if (collected != nullptr) collected->push_back(StatusJson(state, progress));
    return;
  }
  PrintStatusText(c_.out, texts_, state, progress);
}

// Settles the enclosure and, while it rebuilds, takes one reading. If that reading refreshed the
// session, for example because the rebuild just ended, the state is settled again and the old
// reading is discarded as out of date.
void Commands::ShowStatus(const std::string& key, Writes writes, bool json, Json* collected) {
  std::optional<EnclosureState> state = session_.Settle(key, {}, writes);
  if (!state) return;
  std::optional<PollResult> poll;
  if (state->rebuild.running) {
    const PollOutcome outcome = session_.Poll(key, writes);
    poll = outcome.poll;
    if (outcome.refreshed) {
      if (outcome.poll.finished && !json) c_.out << texts_.RebuildFinished << "\n";
      state = session_.Settle(key, {}, writes);
      if (!state) return;
      poll.reset();
    }
  }
  PrintState(*state, poll, json, collected);
}

// Settles each enclosure without writes. One that cannot be settled is left out. With no
// enclosures, text prints the no-device line and JSON prints an empty array.
int Commands::List(bool json) {
  const std::vector<Enclosure> enclosures = session_.Refresh();
  int code = kExitOk;
  if (ListingFailed(code)) return code;
  Json all = Json::array();
  for (const Enclosure& enclosure : enclosures) {
    // The mode and state as the status display settles them, without its writes.
    const std::optional<EnclosureState> state = session_.Settle(enclosure.key, {}, Writes::None);
    if (!state) continue;
    if (json) {
      all.push_back(ListJson(*state));
    } else {
      c_.out << ListLine(*state) << "\n";
    }
  }
  if (json) c_.out << JsonText(all, 2) << "\n";
  if (!json && enclosures.empty()) c_.out << kNoDeviceText << "\n";
  return kExitOk;
}

int Commands::Status(const std::string& enc, StatusFormat format, bool readOnly) {
  // Metrics are taken by a timer: they never write, whatever they find.
  const Writes writes = readOnly || format == StatusFormat::Prometheus ? Writes::None : Writes::Allowed;
  std::vector<Enclosure> chosen;
  int code = kExitOk;
  if (!enc.empty()) {
    const std::optional<Enclosure> enclosure = Locate(enc, code);
    if (!enclosure) return code;
    chosen.push_back(*enclosure);
  } else {
    chosen = session_.Refresh();
    if (ListingFailed(code)) return code;
  }
  if (format == StatusFormat::Prometheus) {
    // A bridge that stops answering stays in the metrics, as unreadable.
    const std::vector<std::string> unanswered = enc.empty() ? session_.Unanswered() : std::vector<std::string>{};
    c_.out << PrometheusText(ObserveAll(session_, chosen, unanswered, c_.clock.NowMs()));
    return kExitOk;
  }
  const bool json = format == StatusFormat::Json;
  Json collected = Json::array();
  if (!enc.empty()) {
    ShowStatus(chosen.front().key, writes, json, &collected);
    // One named enclosure prints a single object, not an array; it prints null when it could not
    // be settled.
    if (json) c_.out << JsonText(collected.empty() ? Json() : collected.front(), 2) << "\n";
    return kExitOk;
  }
  if (chosen.empty()) {
    c_.out << (json ? std::string("[]") : std::string(kNoDeviceText)) << "\n";
    return kExitOk;
  }
  // A finished rebuild rediscovers, which may reorder the list: go by key.
  bool first = true;
  for (const Enclosure& enclosure : chosen) {
    // Skips an enclosure that vanished when a finished rebuild made the session rediscover.
    if (!session_.Find(enclosure.key)) continue;
    if (!json && !first) c_.out << "\n";
    first = false;
    ShowStatus(enclosure.key, writes, json, &collected);
  }
  if (json) c_.out << JsonText(collected, 2) << "\n";
  return kExitOk;
}

// Prints one plugin line on standard output. Listing failures and ambiguous names give UNKNOWN
// (3), and a named enclosure that is absent gives CRITICAL. Otherwise the exit code is the worst
// state found.
int Commands::Check(const std::string& enc) {
  const std::vector<Enclosure> listed = session_.Refresh();
  if (session_.ListingFailed()) {
    c_.out << "UNKNOWN - the bridge library could not list the enclosures\n";
    return static_cast<int>(CheckState::Unknown);
  }
  std::vector<Enclosure> chosen;
  std::vector<std::string> unanswered;
  if (!enc.empty()) {
    const EnclosureLookup lookup = LookUpEnclosure(enc, listed);
    // A name that fits more than one enclosure checks none: the check cannot say which is meant.
    if (lookup.Ambiguous()) {
      c_.out << "UNKNOWN - " << AmbiguityText(enc, lookup) << "\n";
      return static_cast<int>(CheckState::Unknown);
    }
    if (lookup.Found()) chosen.push_back(lookup.named.front().enclosure);
  } else {
    chosen = listed;
  }
  // A bridge that is listed but does not answer is counted, never left out as gone.
  for (const std::string& identifier : session_.Unanswered())
    if (enc.empty() || (chosen.empty() && NamesBridge(enc, identifier))) unanswered.push_back(identifier);
  // The enclosure asked about is not there: that is a finding, not a failure of the check.
  if (!enc.empty() && chosen.empty() && unanswered.empty()) {
    c_.out << "CRITICAL - enclosure " << TerminalText(enc) << " is not attached\n";
    return static_cast<int>(CheckState::Critical);
  }
  const std::vector<Monitored> all = ObserveAll(session_, chosen, unanswered, c_.clock.NowMs());
  c_.out << CheckLine(all) << "\n";
  return static_cast<int>(WorstOf(all));
}

// Sets the answer policy and the return wait before Run, since the session reads both while it
// runs. Settling first with the requested choices readies the state the operation acts on; its
// result is not needed here.
int Commands::Operate(const std::string& enc, bool yes, bool noWait, const op::Operation& operation,
                      const StatusChoices& choices) {
  int code = kExitOk;
  const std::optional<Enclosure> enclosure = Locate(enc, code);
  if (!enclosure) return code;
  questions_.yes = yes;
  waitForReturn_ = !noWait;
  session_.Settle(enclosure->key, choices);
  return Finish(session_.Run(enclosure->key, operation), *enclosure, noWait);
}

int Commands::Finish(const Outcome& outcome, const Enclosure& enclosure, bool noWait) {
  const std::string name = EnclosureName(enclosure.serial, false);
  switch (outcome.kind) {
    case OutcomeKind::Done: {
      // With --no-wait, or with nothing waited for, only the write is reported and the exit code
      // is 0. Addressing by serial avoids renumbering during the restart.
      if (noWait || !outcome.returned) {
        c_.out << "Written: " << name << " restarts now. Enclosure numbers may change while it restarts; address it "
               << "by its serial: duomark status " << TerminalText(enclosure.serial) << "\n";
        return kExitOk;
      }
      const Returned& returned = *outcome.returned;
      switch (returned.kind) {
        case Returned::Kind::Interrupted:
          c_.err << "duomark: stopped waiting for " << name << "; the change was written but not checked\n";
          return kExitInterrupted;
        case Returned::Kind::NotBack:
          return Fail(name + " did not return within " + std::to_string(kReturnTimeLimitMs / 1000) +
                      " s of its restart; the change was written but could not be checked");
        case Returned::Kind::Checked:
        case Returned::Kind::Mismatch:
          break;
      }
      // A requested rebuild may have run to its end before the enclosure was looked at.
      const bool rebuilt = outcome.change->kind == PlannedChange::Kind::Rebuild && returned.state &&
                           !returned.state->rebuild.running && returned.kind == Returned::Kind::Checked;
      if (returned.rebuildFinished || rebuilt) c_.out << texts_.RebuildFinished << "\n";
      if (returned.state) PrintState(*returned.state, returned.poll, false, nullptr);
      // On a mismatch, the state it came back in is printed first, then the command fails with 1.
      if (returned.kind == Returned::Kind::Mismatch) return Fail(name + " came back without the change: " + returned.mismatch);
      c_.out << ResultLine(*outcome.change, rebuilt) << "\n";
      return kExitOk;
    }
    case OutcomeKind::Busy:
      c_.err << "duomark: " << TerminalText(outcome.message) << "\n";
      return kExitBusy;
    case OutcomeKind::LockUnusable:
      c_.err << "duomark: " << TerminalText(outcome.message) << "\n";
      return kExitLockUnusable;
    case OutcomeKind::Declined:
      c_.err << "duomark: " << questions_.Refusal() << "\n";
      return kExitRefused;
    case OutcomeKind::WarmBootFailed:
      // The configuration is on the disks, but the bridge did not restart to take it up.
      return Fail(outcome.message + " The configuration was written to " + name +
                  ", but it still runs the old one: power-cycle it to take up the new configuration.");
    case OutcomeKind::NoEnclosure:
      c_.err << "duomark: the enclosure is gone\n";
      return kExitNoEnclosure;
    case OutcomeKind::NotOffered: {
      std::string message = outcome.message;
      // The window's buttons are options and commands here: say which.
      using Reason = Refusal::Reason;
      const std::string number = std::to_string(enclosure.number);
      if (outcome.refusal) {
        switch (outcome.refusal->reason) {
          case Reason::JbodNeedsOver2TB: message += " Add --over-2tb."; break;
          case Reason::DiskDeleteNotOffered: message += " Delete the whole array with: duomark delete " + number; break;
          case Reason::AlreadyRebuilding: message += " See: duomark progress " + number; break;
          default: break;
        }
      }
      return Fail(EnclosureName(enclosure.serial, true) + ": " + message);
    }
    case OutcomeKind::WriteFailed:
    case OutcomeKind::ReadFailed:
      return Fail(outcome.message);
  }
  // Reached only for an outcome kind outside the cases above.
  return Fail(outcome.message);
}

// The mode choice and Over 2TB go both into the operation and into the choices the state is
// settled with.
int Commands::Create(const std::string& enc, int modeChoice, bool over2TB, bool yes, bool noWait) {
  return Operate(enc, yes, noWait, op::ApplyMode(modeChoice, over2TB, /*askOver2TB=*/true), {modeChoice, over2TB});
}

int Commands::Delete(const std::string& enc, int disk, bool yes, bool noWait) {
  // Disk 1 or 2 becomes port 0 or 1; 0 deletes the whole array.
  if (disk != 0) return Operate(enc, yes, noWait, op::DeleteDisk(disk - 1));
  return Operate(enc, yes, noWait, op::DeleteArray());
}

int Commands::Rebuild(const std::string& enc, int from, bool yes, bool noWait) {
  return Operate(enc, yes, noWait, op::RequestRebuild(from - 1));
}

// After the first reading, a second comes 1 s later so a rate can be worked out. Without --follow,
// only that second reading is shown. With --follow, every reading is shown until the rebuild
// finishes, fails or loses a disk, or Ctrl-C stops it (exit 130).
int Commands::Progress(const std::string& enc, bool follow, bool json) {
  int code = kExitOk;
  const std::optional<Enclosure> found = Locate(enc, code);
  if (!found) return code;
  const Enclosure enclosure = *found;
  const std::string key = enclosure.key;
  const std::string number = std::to_string(enclosure.number);
  if (!session_.RecordOf(key)->RebuildActive) {
    // A script reading the output gets an answer there too, not only the exit code.
    if (json) c_.out << JsonText(ProgressIdentityJson(enclosure, false)) << std::endl;
    return Fail("enclosure " + number + " is not rebuilding");
  }

  // The in-place bar is only for a terminal and never for JSON; otherwise each reading is a line
  // of its own.
  const bool bar = c_.outputIsTerminal && !json;
  std::size_t drawnWidth = 0;  // what the bar took on the line last time
  // Moves past the bar's line, once, so later messages start on a fresh line.
  const auto endBar = [&] {
    if (drawnWidth > 0) c_.out << "\n";
    drawnWidth = 0;
  };
  RebuildFollower follower;
  PollResult result;
  const auto poll = [&] {
    const PollOutcome outcome = session_.Poll(key);
    follower.Take(outcome.poll, c_.clock.NowMs());
    result = outcome.poll;
  };
  // One JSON object per reading shown; a line, or the bar redrawn in place.
  const auto draw = [&](bool final) {
    if (json) {
      c_.out << JsonText(ProgressJson(enclosure, follower, result)) << std::endl;
      return;
    }
    if (!bar) {
      c_.out << ProgressLine(follower) << std::endl;
      return;
    }
    // Redrawn in place: blanks over whatever a longer line left behind.
    const std::string line = ProgressBar(follower, kProgressBarWidth);
    // Pads with blanks over a longer earlier draw: after 50 characters, a 45-character line gets 5
    // blanks. drawnWidth keeps the widest draw so far.
    c_.out << "\r" << line << std::string(drawnWidth > line.size() ? drawnWidth - line.size() : 0, ' ');
    drawnWidth = std::max(line.size(), drawnWidth);
    if (final) endBar();
    c_.out << std::flush;
  };
  poll();
  int polls = 1;
  for (;;) {
    // A removed disk or a failed reading ends the loop with exit 1; JSON output first gets a final
    // object that records it.
    if (result.removedPort) {
      endBar();
      if (json) draw(true);
      return Fail("disk " + std::to_string(*result.removedPort + 1) + " of enclosure " + number +
                  " was removed; the rebuild cannot go on");
    }
    if (result.failed) {
      endBar();
      if (json) draw(true);
      return Fail("Error");
    }
    if (result.finished) {
      // The session has cleared the members' rebuild state, as the window does.
      draw(true);
      if (!json) c_.out << texts_.RebuildFinished << "\n";
      return kExitOk;
    }
    // A rate needs two readings: the second comes a second after the first.
    if (polls == 1) {
      // The first reading is shown only with --follow; a one-shot run shows only the second, which
      // has a rate.
      if (follow) draw(false);
      if (!SleepUnlessStopped(kRateSampleMs)) {
        endBar();
        return kExitInterrupted;
      }
      poll();
      ++polls;
      continue;
    }
    draw(false);
    if (!follow) {
      endBar();
      return kExitOk;
    }
    // The pause between readings is the follower's own interval; a stop during it exits 130.
    if (!SleepUnlessStopped(follower.IntervalMs())) {
      endBar();
      return kExitInterrupted;
    }
    poll();
    ++polls;
  }
}

// Each change the watcher reports is printed as a line or a JSON object, stamped with the current
// time. It is then passed to --exec through the environment; a non-zero exit status is reported
// but does not stop watching.
int Commands::Watch(const std::string& exec, double intervalSeconds, bool json, bool progressSteps) {
  const auto emit = [&](const WatchEvent& event) {
    const std::string time = IsoNow();
    c_.out << (json ? JsonText(EventJson(event, time)) : EventLine(event, time)) << std::endl;
    if (exec.empty()) return;
    const int status = c_.runner.Run(exec, EventEnvironment(event, time));
    if (status != 0) c_.err << "duomark: --exec command ended with status " << status << "\n";
  };
  // Seconds to milliseconds, rounded to the nearest: 2.5 gives 2500.
  Watcher watcher(session_, static_cast<std::int64_t>(intervalSeconds * 1000.0 + 0.5), emit, progressSteps);
  // Device events are optional; without an opener, the loop gets a null source.
  std::unique_ptr<DeviceEventSource> events = c_.openEvents ? c_.openEvents() : nullptr;
  RunWatchLoop(watcher, events.get(), c_);
  // A listing failure is reported, but the exit code stays 0.
  if (session_.ListingFailed()) c_.err << "duomark: the bridge library could not list the enclosures\n";
  return kExitOk;
}

// Prints each disk's dump of its configuration sector, with a blank line between disks. --disk
// restricts it to one, and that disk must be present.
int Commands::Dump(const std::string& enc, int disk) {
  int code = kExitOk;
  const std::optional<Enclosure> enclosure = Locate(enc, code);
  if (!enclosure) return code;
  const std::optional<DeviceRecord> record = session_.RecordOf(enclosure->key);
  if (!record) return Fail("the enclosure is gone");
  if ((disk == 1 || disk == 2) && !record->Ports[static_cast<std::size_t>(disk - 1)].Present)
    return Fail("disk " + std::to_string(disk) + " is not present");
  const auto boxes = session_.ReadSectorDump(enclosure->key);
  bool first = true;
  for (int p = 0; p < 2; ++p) {
    if (disk != 0 && p != disk - 1) continue;
    // A port with nothing read has no dump and is skipped without a separator.
    if (boxes[static_cast<std::size_t>(p)].empty()) continue;
    if (!first) c_.out << "\n";
    first = false;
    for (const auto& line : boxes[static_cast<std::size_t>(p)]) c_.out << line << "\n";
  }
  return kExitOk;
}

}  // namespace duomark::cli
