// The commands of `duomark`, each a few lines over the session.
#pragma once

#include <string>

#include "cli/Report.h"
#include "cli/Services.h"
#include "session/Session.h"

namespace duomark::cli {

// How `status` prints.
enum class StatusFormat { Text, Json, Prometheus };

// The terminal's side of the questions: --yes answers them all; without a terminal
// nothing is asked and the command changes nothing.
class TerminalQuestions : public Questions {
 public:
  TerminalQuestions(CliContext& context, const Texts& texts) : c_(context), texts_(texts) {}
  bool yes = false;

  bool Ask(const std::string& text) override;
  // The line that names the enclosure and what changes, before any question.
  void Announce(const PlannedChange& change) override;
  // Why a question went without a yes, in one line.
  std::string Refusal() const;

 private:
  CliContext& c_;
  const Texts& texts_;
  std::string unanswered_;
};

class Commands {
 public:
  // waitLockMs: how long an operation waits for another writer's lock.
  explicit Commands(CliContext& context, std::int64_t waitLockMs = 30'000);

  int List(bool json);
  int Status(const std::string& enc, StatusFormat format, bool readOnly);
  int Check(const std::string& enc);
  int Create(const std::string& enc, int modeChoice, bool over2TB, bool yes, bool noWait);
  int Delete(const std::string& enc, int disk, bool yes, bool noWait);
  int Rebuild(const std::string& enc, int from, bool yes, bool noWait);
  int Progress(const std::string& enc, bool follow, bool json);
  int Watch(const std::string& exec, double intervalSeconds, bool json, bool progressSteps);
  int Dump(const std::string& enc, int disk);

 private:
  int Fail(const std::string& message);
  // Discovers and finds the one enclosure ENC names (cli/EnclosureLookup.h). Prints the
  // reason and sets the exit code when it names none or more than one. A copy: later
  // discoveries keep it good.
  std::optional<Enclosure> Locate(const std::string& enc, int& code);
  // The library could not list the enclosures at all: said once, with its exit code.
  bool ListingFailed(int& code);
  // Runs an operation on ENC (waiting for its return unless noWait) and gives its exit code.
  int Operate(const std::string& enc, bool yes, bool noWait, const op::Operation& operation,
              const StatusChoices& choices = {});
  // An operation's outcome as the exit code, with its message.
  int Finish(const Outcome& outcome, const Enclosure& enclosure, bool noWait);
  // The status update with the first rebuild poll the window makes when it opens the
  // progress view; a poll that finds the rebuild over ends it as the window does.
  void ShowStatus(const std::string& key, Writes writes, bool json, Json* collected);
  void PrintState(const EnclosureState& state, const std::optional<PollResult>& poll, bool json, Json* collected);
  bool SleepUnlessStopped(std::int64_t ms);

  CliContext& c_;
  Texts texts_;
  TerminalQuestions questions_;
  // Whether the next operation waits for the enclosure's return (set per command).
  bool waitForReturn_ = true;
  Session session_;
};

}  // namespace duomark::cli
