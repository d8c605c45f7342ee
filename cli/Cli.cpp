/*
 * Turns the command line into one call on Commands. Every subcommand is declared on a single CLI11
 * app, and several of them bind the same local variables, such as `enc`, `json`, `disk` and `yes`.
 * This is sound because exactly one subcommand is parsed per run. The bridge library is bound only
 * after parsing succeeds, so help, version and usage errors work without it. Each command's exit
 * code is passed back unchanged.
 */
#include "cli/Cli.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/Monitoring.h"
#include "model/RebuildPoll.h"
#include "platform/InstallLayout.h"
#include "platform/NumberOption.h"

namespace duomark::cli {

namespace {

using platform::NumberIn;

// Bounds in seconds for `watch --interval`, checked at parse time by NumberIn; the value is turned
// into milliseconds only in Commands::Watch.
constexpr double kWatchIntervalMinSeconds = 1;
constexpr double kWatchIntervalMaxSeconds = 3600;

// The mode words of `create`, in the order of the window's mode choice.
constexpr std::array<const char*, 4> kModeWords = {"raid0", "raid1", "span", "jbod"};

// What help says beneath the commands: exit codes, where the enclosures' state is, and
// the environment that changes what the tool does.
constexpr const char* kHelpFooter = R"(Exit codes:
  0  success
  1  an operation failed, or is not offered for this enclosure now
  2  bad usage
  3  a question was not answered yes (check: UNKNOWN)
  4  no such enclosure, or ENC names more than one
  5  busy: another program was changing the enclosure (see --wait-lock); nothing was written
  6  the bridge library could not be loaded or could not list the enclosures
  7  the enclosure's lock cannot be used (the message says what to fix); nothing was written
  130  stopped by Ctrl-C (progress --follow, or waiting for the enclosure's return)
  check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN
Environment:
  DUOMARK_BRIDGE_LIBRARY  a bridge library to load instead of the one beside the program
  DUOMARK_EMU_DIR         the emulated enclosures' state folder (default:
                          $XDG_STATE_HOME/tarnwick-duomark/emulator, else
                          ~/.local/state/tarnwick-duomark/emulator)
  DUOMARK_EMU_TRACE       a file the emulated library appends every call to
See man duomark.)";

// Maps a mode word to its index in kModeWords, for example "span" gives 2 and "jbod" gives 3; -1
// for any other word. `create` checks MODE against the same array, so a parsed `create` never
// yields -1.
int ChoiceOf(const std::string& word) {
  for (std::size_t i = 0; i < kModeWords.size(); ++i)
    if (word == kModeWords[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Declares every subcommand and its options, parses, binds the library, then dispatches on
// whichever subcommand was given.
int RunCli(int argc, const char* const* argv, CliContext& context) {
  CLI::App app{"Configures two-disk RAID enclosures: status, create, delete, rebuild and monitoring.", "duomark"};
  // With a positive count, CLI11 sets both the minimum and maximum to it, so a run names exactly
  // one subcommand.
  app.require_subcommand(1);
  // One short line per parse error, named by the program.
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string("duomark: ") + e.what() + "\n"; });
  // `--version` ends the parse with a CLI11 exception whose exit code is 0, handled in the catch
  // below.
  app.set_version_flag("--version", std::string("duomark ") + platform::ProgramVersion(), "Print the version and exit");
  app.footer(kHelpFooter);

  // Shared by several subcommands: `json` by list, status, progress and watch; `disk` by delete
  // and dump, where 0 (left out) means both disks or the whole array.
  std::string enc;
  bool json = false;
  bool yes = false;
  bool noWait = false;
  int disk = 0;

  auto* list = app.add_subcommand("list", "One line per enclosure: number, label, mode, state");
  list->add_flag("--json", json, "As JSON");

  bool readOnly = false;
  std::string format = "text";
  auto* status = app.add_subcommand("status", "What the status display shows, per disk and per array");
  // Left empty, `enc` makes Status go over every listed enclosure.
  status->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier; all when left out");
  status->add_flag("--json", json, "As JSON (the same as --format json)");
  status->add_option("--format", format, "text, json, or prometheus (metrics for node_exporter's textfile "
                                         "collector; never writes)")
      ->check(CLI::IsMember({"text", "json", "prometheus"}));
  status->add_flag("--read-only", readOnly, "Send no write at all (a degraded mirror is not stamped)");

  auto* check = app.add_subcommand("check", "A monitoring plugin: one status line, exit 0 OK, 1 WARNING, "
                                            "2 CRITICAL, 3 UNKNOWN; only reads");
  check->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier; all when left out (the worst state wins)");

  std::string modeWord;
  bool over2TB = false;
  auto* create = app.add_subcommand("create", "Create an array or change its mode");
  create->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier")->required();
  // Built from kModeWords itself, so the accepted words and ChoiceOf's indices cannot drift apart.
  create->add_option("MODE", modeWord, "raid0, raid1, span or jbod")->required()->check(CLI::IsMember(
      std::vector<std::string>(kModeWords.begin(), kModeWords.end())));
  create->add_flag("--over-2tb", over2TB, "Let the array exceed 2^32 sectors (Over 2TB)");

  auto* del = app.add_subcommand("delete", "Delete the array, or one disk's RAID information");
  del->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier")->required();
  // When --disk is left out, `disk` keeps 0, which Commands::Delete reads as deleting the whole
  // array.
  del->add_option("--disk", disk, "Only this disk (1 or 2)")->check(NumberIn(1, 2, true));

  int from = 0;
  auto* rebuild = app.add_subcommand("rebuild", "Copy a RAID 1 mirror from one disk to the other");
  rebuild->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier")->required();
  rebuild->add_option("--from", from, "Source disk (1 or 2)")->required()->check(NumberIn(1, 2, true));

  // Seconds, shared by the three writing commands; turned into milliseconds when Commands is
  // built.
  double waitLock = kWaitLockSeconds;
  // The same three options go on each writing command, all bound to the same variables; only the
  // parsed subcommand sets them.
  for (auto* command : {create, del, rebuild}) {
    command->add_flag("--yes", yes, "Do not ask; answer every question with yes");
    command->add_flag("--no-wait", noWait, "Do not wait for the enclosure to return from its warm boot");
    command->add_option("--wait-lock", waitLock, "Seconds to wait while another program changes the enclosure "
                                                 "(default 30), then exit 5")
        ->check(NumberIn(0, kWaitLockMaxSeconds, false));
  }

  bool follow = false;
  auto* progress = app.add_subcommand("progress", "Percentage, LBAs, rate and time left of a rebuild");
  progress->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier")->required();
  progress->add_flag("--follow", follow, "Keep polling until the rebuild ends");
  progress->add_flag("--json", json, "One JSON object per reading");

  std::string exec;
  // The default comes from the hot-swap interval in milliseconds, shown here in seconds.
  double interval = kHotSwapIntervalMs / 1000.0;
  bool progressSteps = false;
  auto* watch = app.add_subcommand("watch", "Report each change once: enclosures, disks, mode, health and rebuilds");
  watch->add_option("--exec", exec, "Run CMD for every event, with the event in DUOMARK_* variables");
  watch->add_option("--interval", interval, "Seconds between hot-swap checks (default 3)")
      ->check(NumberIn(kWatchIntervalMinSeconds, kWatchIntervalMaxSeconds, false));
  watch->add_flag("--json", json, "One JSON object per line");
  watch->add_flag("--progress", progressSteps, "Also report a running rebuild every 10 %");

  auto* dump = app.add_subcommand("dump", "The configuration sectors as hexadecimal dumps");
  dump->add_option("ENC", enc, "Enclosure number (1-based), serial or identifier")->required();
  dump->add_option("--disk", disk, "Only this disk (1 or 2)")->check(NumberIn(1, 2, true));

  try {
    // Throws on help, version and every usage error; the catch below turns these into exit codes.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help goes to standard output with code 0; every other parse error is bad usage.
    return app.exit(e, context.out, context.err) == 0 ? kExitOk : kExitUsage;
  }

  // The library is bound only after a successful parse. When binding fails, `check` still prints a
  // plugin status line on standard output and exits 3 (UNKNOWN), as monitoring systems read it;
  // every other command exits 6.
  if (!context.bindLibrary()) {
    context.err << "duomark: Initialize the API entries fail!\n";
    if (app.got_subcommand(check)) {
      context.out << "UNKNOWN - the bridge library could not be loaded\n";
      return static_cast<int>(CheckState::Unknown);
    }
    return kExitLibrary;
  }
  // Seconds to whole milliseconds, truncated: 2.5 gives 2500 and 0.0004 gives 0.
  Commands commands(context, static_cast<std::int64_t>(waitLock * 1000));
  if (app.got_subcommand(list)) return commands.List(json);
  if (app.got_subcommand(status)) {
    // `--json` wins over `--format`, so `status --json --format prometheus` prints JSON.
    const StatusFormat chosen = json || format == "json" ? StatusFormat::Json
                                : format == "prometheus" ? StatusFormat::Prometheus
                                                         : StatusFormat::Text;
    return commands.Status(enc, chosen, readOnly);
  }
  if (app.got_subcommand(check)) return commands.Check(enc);
  // The mode word's index is passed as the mode choice, which follows the window's order of modes.
  if (app.got_subcommand(create)) return commands.Create(enc, ChoiceOf(modeWord), over2TB, yes, noWait);
  if (app.got_subcommand(del)) return commands.Delete(enc, disk, yes, noWait);
  if (app.got_subcommand(rebuild)) return commands.Rebuild(enc, from, yes, noWait);
  if (app.got_subcommand(progress)) return commands.Progress(enc, follow, json);
  if (app.got_subcommand(watch)) return commands.Watch(exec, interval, json, progressSteps);
  if (app.got_subcommand(dump)) return commands.Dump(enc, disk);
  // Only a fallback: a successful parse leaves exactly one of the subcommands above.
  return kExitUsage;
}

}  // namespace duomark::cli
