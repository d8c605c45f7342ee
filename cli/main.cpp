// duomark: binds the bridge library beside the program, then runs one command.
#include <csignal>
#include <iostream>

#include <unistd.h>

#include "bridge/BridgeLibrary.h"
#include "cli/Cli.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void RequestStop(int) { stopSignal = 1; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait in progress returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace duomark::cli;
  CatchStopSignals();
  TerminalPrompter prompter;
  SystemClock clock;
  ShellCommandRunner runner;
  void* library = nullptr;
  CliContext context{std::cout, std::cerr, prompter, clock, runner, ::isatty(STDOUT_FILENO) == 1};
  context.bindLibrary = [&library] {
    library = duomark::BindBridgeLibrary();
    return library != nullptr;
  };
  context.openEvents = [] { return OpenEmulatorEvents(); };
  context.stopRequested = [] { return stopSignal != 0; };
  const int code = RunCli(argc, const_cast<const char* const*>(argv), context);
  duomark::UnbindBridgeLibrary(library);
  return code;
}
