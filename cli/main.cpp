// duomark: binds the bridge library beside the program, then runs one command.
#include <iostream>

#include "bridge/BridgeLibrary.h"
#include "cli/Cli.h"

int main(int argc, char** argv) {
  using namespace duomark::cli;
  // This is installed first, so that a Ctrl-C during any command is seen through StopRequested.
  CatchStopRequests();
  TerminalPrompter prompter;
  SystemClock clock;
  ShellCommandRunner runner;
  void* library = nullptr;
  CliContext context{std::cout, std::cerr, prompter, clock, runner, StandardOutputIsTerminal()};
  // The bridge library is bound only when the command asks for it. On failure the reason goes to
  // standard error and false is returned.
  context.bindLibrary = [&library] {
    library = duomark::BindBridgeLibrary(stderr);
    if (library == nullptr) duomark::WriteLibraryLoadFailure(std::cerr, "duomark");
    return library != nullptr;
  };
  context.openEvents = [] { return OpenEmulatorEvents(); };
  context.stopRequested = [] { return StopRequested(); };
  const std::vector<std::string> words = CommandLineWords(argc, argv);
  // These pointers point into words, which stays alive until RunCli returns.
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  const int code = RunCli(static_cast<int>(args.size()), args.data(), context);
  duomark::UnbindBridgeLibrary(library);
  return code;
}
