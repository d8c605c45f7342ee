/*
 * Implements the POSIX side of the tool: a signal flag for stop requests, terminal checks, and a
 * command runner that starts /bin/sh with a merged environment and waits for it. CatchStopRequests
 * must run before StopRequested can ever report true.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include "cli/Services.h"

extern char** environ;

namespace duomark::cli {

namespace {

// Written only by the signal handler and read by StopRequested; volatile sig_atomic_t is the type
// a handler may write.
volatile std::sig_atomic_t stopSignal = 0;

void RequestStop(int) { stopSignal = 1; }

}  // namespace

std::vector<std::string> CommandLineWords(int argc, char** argv) { return {argv, argv + argc}; }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait in progress returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopSignal != 0; }

bool TerminalPrompter::Interactive() const { return ::isatty(STDIN_FILENO) == 1; }

int ShellCommandRunner::Run(const std::string& command, const Environment& extra) {
  // The process environment with the event's variables put over it.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    // Entries without '=' are skipped.
    if (eq == nullptr) continue;
    // The map keys by name, so a repeated name keeps its last value and the lines come out sorted
    // by name.
    merged[std::string(*entry, static_cast<std::size_t>(eq - *entry))] = eq + 1;
  }
  // Extra variables replace inherited ones of the same name.
  for (const auto& [name, value] : extra) merged[name] = value;
  std::vector<std::string> lines;
  lines.reserve(merged.size());
  for (const auto& [name, value] : merged) lines.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers point into `lines`, which must outlive posix_spawn.
  for (auto& line : lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string text = command;
  // posix_spawn takes non-const char pointers, so the strings are writable copies.
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = 0;
  // A failure to start the shell returns -1, like a failed wait.
  if (::posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  // A stop signal can interrupt waitpid, since the handler does not restart calls; the wait is
  // retried, and any other error gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by a signal reports 128 plus its number, so SIGKILL gives 137; any other ending
  // gives 128.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace duomark::cli
