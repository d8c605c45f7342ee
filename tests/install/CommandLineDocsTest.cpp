// The manual pages and the bash completions against the programs themselves: every
// command and option that --help lists (of the program and of each command) is in
// the manual page and offered by the completion, and neither has one that --help
// lacks. When a command or option is added, these say exactly what to add where.
// Also: every environment variable the programs read is in a manual page, and the
// completion's values (enclosures, serials, modes, disks, fault kinds) are right.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using Names = std::set<std::string>;

// Reads the whole file as raw bytes. A path that cannot be opened yields an empty string, not an
// error, so a missing page shows up as one failure for every name it lacks.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on '\n' with getline. A last line without a newline is still kept, and a trailing newline
// adds no empty line. Carriage returns stay inside the lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Joins in the set's sorted order with single spaces, so every expected string compared against a
// Join must itself be written sorted: {"raid0", "jbod"} gives "jbod raid0".
std::string Join(const Names& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// hasCompletion decides whether the BashCompletion tests check this program. The manual-page tests
// check all programs.
struct Program {
  const char* name;
  const char* path;
  bool hasCompletion;
};

// Order matters: the value test takes kPrograms[0] as the command-line program and kPrograms[1] as
// the emulator.
const Program kPrograms[] = {
    {"duomark", DUOMARK_PROGRAM, true},
    {"duomark-emu", DUOMARK_EMU_PROGRAM, true},
    {"tarnwick-duomark", DUOMARK_WINDOW_PROGRAM, false},
};

std::string ManPagePath(const Program& p) { return std::string(DUOMARK_PACKAGING_DIR "/man/") + p.name + ".1"; }
std::string CompletionPath(const Program& p) {
  return std::string(DUOMARK_PACKAGING_DIR "/completion/") + p.name + ".bash";
}

// Returns standard output only. The exit status is ignored, so a --help that exits nonzero is
// still parsed. A program that fails to start adds a failure and returns whatever out holds.
std::string OutputOf(const std::string& program, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  duomark::testing::ChildOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.noInput = true;
  const auto result = duomark::testing::RunChild(program, options);
  EXPECT_TRUE(result.started) << program;
  return result.out;
}

// What --help lists: option names ("-h", "--help", "--json") and command names.
struct Help {
  // Each name is stored on its own, so one help line can add several entries.
  Names options;
  Names commands;
};

// Only the lists under the "Options:" and "Subcommands:" headings count, and any other line
// starting in column 0 ends the list. Entries must be indented exactly two spaces. On an option
// line, the first run of non-space characters is split on commas: "  -h,--help  Show help" gives
// -h and --help. In "  -h, --help" only -h is captured, because the run stops at the space.
Help ParseHelp(const std::string& text) {
  Help help;
  enum { None, Options, Commands } section = None;
  const std::regex optionLine(R"(^  (-[^ ]+))");
  // A command is a lowercase name followed by a space or the line end. "  status  Show state"
  // gives status, while "  <serial>" or "  Status" is skipped.
  const std::regex commandLine(R"(^  ([a-z][a-z0-9-]*)( |$))");
  for (const auto& line : Lines(text)) {
    if (line == "Options:") {
      section = Options;
    } else if (line == "Subcommands:") {
      section = Commands;
    } else if (!line.empty() && line[0] != ' ') {
      section = None;
    }
    std::smatch m;
    if (section == Options && std::regex_search(line, m, optionLine)) {
      std::istringstream names(m[1].str());
      for (std::string name; std::getline(names, name, ',');) help.options.insert(name);
    } else if (section == Commands && std::regex_search(line, m, commandLine)) {
      help.commands.insert(m[1].str());
    }
  }
  return help;
}

// With a command this runs `<program> <command> --help`; without one it runs `<program> --help`.
Help HelpOf(const Program& p, const std::string& command = "") {
  std::vector<std::string> args;
  if (!command.empty()) args.push_back(command);
  args.push_back("--help");
  return ParseHelp(OutputOf(p.path, args));
}

// What the mdoc page documents: the options under OPTIONS, and under COMMANDS the
// commands (`.It Cm NAME ...`) with the options of their inner lists (`.It Fl ...`).
struct ManPage {
  Names options;
  // Every command from an outer `.It Cm` line has an entry here, even one whose inner list holds
  // no options.
  std::map<std::string, Names> commands;
  Names environment;
};

// Each word right after an "Fl" macro becomes an option with one more dash and its backslashes
// removed. In ".It Fl h , Fl \-help", the words after each Fl are "h" and "\-help", giving -h and
// --help.
Names FlagsOf(const std::string& line) {
  Names flags;
  std::istringstream words(line);
  std::string word;
  bool next = false;
  while (words >> word) {
    if (next) {
      word.erase(std::remove(word.begin(), word.end(), '\\'), word.end());
      flags.insert("-" + word);
    }
    next = word == "Fl";
  }
  return flags;
}

// Tracks the current .Sh section and the list depth, which .Bl raises and .El lowers. Under
// OPTIONS only items of the outermost list count. Under COMMANDS an outermost `.It Cm NAME` starts
// a command, and items one list deeper add options to the latest command. Under ENVIRONMENT every
// `Ev NAME` on any line is collected, at any depth.
ManPage ParseManPage(const std::string& path) {
  ManPage page;
  std::string section, command;
  int depth = 0;
  for (const auto& line : Lines(ReadFile(path))) {
    if (line.rfind(".Sh ", 0) == 0) {
      section = line.substr(4);
      // Resetting the depth at each section keeps an unbalanced list in one section from shifting
      // the depths of the next.
      depth = 0;
    } else if (line.rfind(".Bl", 0) == 0) {
      ++depth;
    } else if (line.rfind(".El", 0) == 0) {
      --depth;
    } else if (line.rfind(".It ", 0) == 0) {
      if (section == "OPTIONS" && depth == 1) {
        const Names flags = FlagsOf(line);
        page.options.insert(flags.begin(), flags.end());
      } else if (section == "COMMANDS" && depth == 1) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(^\.It Cm ([^ ]+))"))) {
          command = m[1].str();
          // operator[] creates the entry, so a command with no options still counts as documented.
          page.commands[command];
        }
      } else if (section == "COMMANDS" && depth == 2 && !command.empty()) {
        const Names flags = FlagsOf(line);
        page.commands[command].insert(flags.begin(), flags.end());
      }
    }
    if (section == "ENVIRONMENT") {
      static const std::regex variable(R"(Ev ([A-Z_][A-Z0-9_]*))");
      for (std::sregex_iterator it(line.begin(), line.end(), variable), end; it != end; ++it)
        page.environment.insert((*it)[1].str());
    }
  }
  return page;
}

// Every name in `wanted` that `have` lacks, as one failure line each.
void ExpectAll(const Names& wanted, const Names& have, const std::string& what) {
  // Each missing name is its own failure and checking goes on, so one run lists everything to add.
  for (const auto& name : wanted)
    if (!have.contains(name)) ADD_FAILURE() << what << ": " << name;
}

TEST(ManPages, DocumentEveryCommandAndOptionOfHelpAndNoOther) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const std::string page = ManPagePath(p);
    const ManPage man = ParseManPage(page);
    const Help help = HelpOf(p);
    // If the help did not parse, every comparison below would be meaningless. This ASSERT ends the
    // whole test, so programs later in kPrograms go unchecked.
    ASSERT_TRUE(help.options.contains("--help")) << "`" << p.name << " --help` printed no options";
    ExpectAll(help.options, man.options,
              page + " lacks an option that `" + std::string(p.name) + " --help` lists; add `.It Fl ...` under .Sh OPTIONS");
    ExpectAll(man.options, help.options,
              page + " documents under OPTIONS an option that `" + std::string(p.name) + " --help` does not list");
    Names documented;
    for (const auto& [command, options] : man.commands) documented.insert(command);
    ExpectAll(help.commands, documented,
              page + " lacks a command that `" + std::string(p.name) + " --help` lists; add `.It Cm ...` under .Sh COMMANDS");
    ExpectAll(documented, help.commands,
              page + " documents under COMMANDS a command that `" + std::string(p.name) + " --help` does not list");
    for (const auto& command : help.commands) {
      // Commands are taken from the top-level help, not from the page; a command the page
      // documents but the help lacks has already failed above.
      Names options = HelpOf(p, command).options;
      // Help is documented once, under OPTIONS.
      options.erase("-h");
      options.erase("--help");
      const std::string invocation = "`" + std::string(p.name) + " " + command + " --help`";
      const auto found = man.commands.find(command);
      // A command missing from the page gets an empty set, so each of its options is reported as
      // well.
      const Names inPage = found != man.commands.end() ? found->second : Names{};
      ExpectAll(options, inPage,
                page + " lacks an option of " + invocation + "; add `.It Fl ...` to the list under `.It Cm " + command + "`");
      ExpectAll(inPage, options,
                page + " documents under `.It Cm " + command + "` an option that " + invocation + " does not list");
    }
  }
}

TEST(ManPages, DocumentEveryEnvironmentVariableTheProgramsRead) {
  // Names from all pages are merged, since a variable only needs to appear in one page.
  Names documented;
  for (const Program& p : kPrograms) {
    const Names names = ParseManPage(ManPagePath(p)).environment;
    documented.insert(names.begin(), names.end());
  }
  // Names in the program sources: variables read, and those set for `watch --exec`.
  const std::regex read(R"re(getenv\("([A-Za-z_][A-Za-z0-9_]*)"\)|"(DUOMARK_[A-Z0-9_]+)")re");
  Names used;
  // Only these source folders are scanned, recursively; tests and packaging are not.
  for (const char* folder : {"protocol", "bridge", "model", "ops", "session", "app", "cli", "emulator", "platform"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(DUOMARK_SOURCE_DIR "/") + folder)) {
      const std::string text = ReadFile(entry.path().string());
      for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it)
        used.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
  }
  // Read on Windows only, where there are no manual pages.
  used.erase("LOCALAPPDATA");
  // Without this check, a pattern that matched nothing would pass the comparison vacuously. The
  // tests set DUOMARK_EMU_DIR for the emulator, so it must be among the names.
  ASSERT_TRUE(used.contains("DUOMARK_EMU_DIR")) << "found no environment variables in the sources: " << Join(used);
  ExpectAll(used, documented, "no manual page lists under ENVIRONMENT (as `Ev NAME`) this variable of the sources");
}

// The words bash would offer after typing `words` (the last one is being completed),
// through the completion file's registered function, as bash calls it.
Names Complete(const Program& p, const std::vector<std::string>& words,
               std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  // The script sources the completion file and finds the function that `complete -F` registered
  // for the name. It sets COMP_WORDS to the words and COMP_CWORD to the last index, then calls the
  // function with command, current word and previous word. COMPREPLY is printed one per line. The
  // script sets only these variables; COMP_LINE and COMP_POINT are not set.
  const char* script = R"sh(
    source "$1"; name=$2; shift 2
    function=$(complete -p "$name" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    [ -n "$function" ] || { echo "no completion registered for $name" >&2; exit 1; }
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}")sh";
  // Under bash -c, the word after the script becomes $0, so the completion path is $1 and the
  // program name $2, matching the script's `shift 2`.
  std::vector<std::string> args = {"-c", script, "bash", CompletionPath(p), p.name};
  args.insert(args.end(), words.begin(), words.end());
  Names offered;
  // Blank lines are dropped, and the set removes duplicates and sorts what remains.
  for (const auto& line : Lines(OutputOf("/bin/bash", args, std::move(env))))
    if (!line.empty()) offered.insert(line);
  return offered;
}

// For each program, "-" before a command must offer exactly the top-level options, an empty word
// must offer the commands, and "-" after each command must offer that command's options.
TEST(BashCompletion, OffersEveryCommandAndOptionOfHelpAndNoOther) {
  for (const Program& p : kPrograms) {
    if (!p.hasCompletion) continue;
    SCOPED_TRACE(p.name);
    const std::string file = CompletionPath(p);
    const Help help = HelpOf(p);
    const std::string program = p.name;
    const auto expectSame = [&](const Names& fromHelp, const Names& offered, const std::string& where,
                                const std::string& invocation) {
      ExpectAll(fromHelp, offered, file + " does not offer " + where + " what `" + invocation + "` lists");
      ExpectAll(offered, fromHelp, file + " offers " + where + " what `" + invocation + "` does not list");
    };
    expectSame(help.options, Complete(p, {program, "-"}), "before a command", program + " --help");
    expectSame(help.commands, Complete(p, {program, ""}), "as a command", program + " --help");
    for (const auto& command : help.commands) {
      // Here each command's -h and --help stay in the expected set, unlike the manual-page test,
      // which documents them once under OPTIONS.
      expectSame(HelpOf(p, command).options, Complete(p, {program, command, "-"}), "after `" + command + "`",
                 program + " " + command + " --help");
    }
  }
}

// Builds an emulator folder with four enclosures, then compares completions with fixed lists.
TEST(BashCompletion, OffersTheValuesOfArgumentsAndOptions) {
  duomark::testing::TempFolder emulator;
  const std::string dir = emulator.Path().string();
  const std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"DUOMARK_EMU_DIR", dir}};
  // Every emulator call gets the same DUOMARK_EMU_DIR, and init runs before any enclosure is
  // added.
  OutputOf(DUOMARK_EMU_PROGRAM, {"init"}, env);
  OutputOf(DUOMARK_EMU_PROGRAM, {"add-enclosure", "--serial", "KB7001"}, env);
  // The adds give four enclosures, numbered 1 to 4, but only KB7001 and KB7002 are unique. That is
  // why a position is expected to offer "0xKB7001 0xKB7002 1 2 3 4".
  OutputOf(DUOMARK_EMU_PROGRAM, {"add-enclosure", "--serial", "KB7002", "--transport", "1394"}, env);
  // A serial on two enclosures names neither, and is not offered.
  OutputOf(DUOMARK_EMU_PROGRAM, {"add-enclosure", "--serial", "KB7003"}, env);
  OutputOf(DUOMARK_EMU_PROGRAM, {"add-enclosure", "--serial", "KB7003", "--chip", "k656"}, env);
  const Program& cli = kPrograms[0];
  const Program& emu = kPrograms[1];

  // The fault kinds the emulator itself knows, from its refusal of an unknown one.
  duomark::testing::TempFolder errors;
  // Standard error goes to a file and the exit status is ignored; only the refusal text matters.
  duomark::testing::ChildOptions options;
  options.args = {"fail", "1", "no-such-kind"};
  options.env = env;
  options.errorsPath = errors.File("err");
  duomark::testing::RunChild(DUOMARK_EMU_PROGRAM, options);
  std::smatch m;
  const std::string refusal = ReadFile(errors.File("err"));
  ASSERT_TRUE(std::regex_search(refusal, m, std::regex("known kinds: (.*)"))) << refusal;
  Names kinds;
  std::istringstream list(m[1].str());
  // Leading spaces are stripped, so "known kinds: a, b" gives "a" and "b". Trailing spaces stay,
  // and an item of only spaces makes substr throw out_of_range.
  for (std::string kind; std::getline(list, kind, ',');) kinds.insert(kind.substr(kind.find_first_not_of(' ')));

  // The first word is the program's path, and the last word is the one being completed. An
  // expected "" means nothing is offered. A "=" word stands for bash splitting "--disk=" at the
  // '=' from COMP_WORDBREAKS, so the completion must look past it.
  const struct {
    const Program& program;
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {cli, {DUOMARK_PROGRAM, "status", ""}, "0xKB7001 0xKB7002 1 2 3 4"},
      {cli, {DUOMARK_PROGRAM, "rebuild", "0xK"}, "0xKB7001 0xKB7002"},
      {cli, {DUOMARK_PROGRAM, "dump", "--disk", "1", ""}, "0xKB7001 0xKB7002 1 2 3 4"},
      {cli, {DUOMARK_PROGRAM, "create", "2", ""}, "jbod raid0 raid1 span"},
      {cli, {DUOMARK_PROGRAM, "create", "2", "raid1", ""}, ""},
      {cli, {DUOMARK_PROGRAM, "delete", "1", "--disk", ""}, "1 2"},
      {cli, {DUOMARK_PROGRAM, "delete", "1", "--disk", "=", ""}, "1 2"},
      {cli, {DUOMARK_PROGRAM, "rebuild", "1", "--from", ""}, "1 2"},
      {cli, {DUOMARK_PROGRAM, "watch", "--interval", ""}, ""},
      {cli, {DUOMARK_PROGRAM, "pro"}, "progress"},
      {emu, {DUOMARK_EMU_PROGRAM, "pull", ""}, "1 2 3 4"},
      {emu, {DUOMARK_EMU_PROGRAM, "pull", "1", ""}, "1 2"},
      {emu, {DUOMARK_EMU_PROGRAM, "fail", "2", ""}, Join(kinds)},
      {emu, {DUOMARK_EMU_PROGRAM, "fail", "2", "config-w"}, "config-write"},
      {emu, {DUOMARK_EMU_PROGRAM, "add-enclosure", "--chip", ""}, "k652 k656 k751"},
      {emu, {DUOMARK_EMU_PROGRAM, "add-enclosure", "--transport", ""}, "1394 usb"},
      {emu, {DUOMARK_EMU_PROGRAM, "set", "1", "--boot-delay", ""}, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    // Each word is quoted so an empty word shows as '' in the failure message.
    for (const auto& word : c.words) line += " '" + word + "'";
    // Passes env so the completion sees this folder's enclosures.
    EXPECT_EQ(Join(Complete(c.program, c.words, env)), c.expected) << "completing" << line;
  }

  // The emulator's enclosures come from the folder named on the line, when one is.
  duomark::testing::TempFolder other;
  // A second folder that is initialised but has no enclosures.
  const std::vector<std::pair<std::string, std::optional<std::string>>> elsewhere = {
      {"DUOMARK_EMU_DIR", other.Path().string()}};
  OutputOf(DUOMARK_EMU_PROGRAM, {"init"}, elsewhere);
  // With only the empty folder in the environment, unplug offers nothing.
  EXPECT_EQ(Join(Complete(emu, {DUOMARK_EMU_PROGRAM, "unplug", ""}, elsewhere)), "");
  // A --dir on the command line wins over the environment: "1 2 3 4" are the first folder's
  // enclosures. The next line checks the same with the "=" split.
  EXPECT_EQ(Join(Complete(emu, {DUOMARK_EMU_PROGRAM, "--dir", dir, "unplug", ""}, elsewhere)), "1 2 3 4");
  EXPECT_EQ(Join(Complete(emu, {DUOMARK_EMU_PROGRAM, "--dir", "=", dir, "unplug", ""}, elsewhere)), "1 2 3 4");
}

}  // namespace
