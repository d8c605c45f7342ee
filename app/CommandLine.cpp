/*
 * Answers only --help and --version, writing to the given stream and giving exit code 0 for
 * either; any other command line gives nullopt so start-up goes on.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>

#include "platform/InstallLayout.h"

namespace duomark::app {

std::optional<int> AnswerInformationOptions(int argc, const char* const* argv, std::ostream& out) {
  CLI::App app{"The window of Tarnwick Duomark 2: configures two-disk RAID enclosures.", "tarnwick-duomark"};
  app.set_version_flag("--version", std::string("tarnwick-duomark ") + platform::ProgramVersion(),
                       "Print the version and exit");
  // Unknown arguments are kept as extras instead of failing the parse.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError&) {
    // Nothing but the two options above is looked at.
  }
  return std::nullopt;
}

}  // namespace duomark::app
