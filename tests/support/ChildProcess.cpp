/*
 * Starts a program as a child process with its standard output on a pipe, and reads that pipe to
 * its end before waiting for the exit code. The child's environment is the caller's own with the
 * option's changes applied. The working folder, null input and error file are optional. Windows
 * and POSIX each have their own NativePath and RunChild, while SameName and ChildEnvironment serve
 * both. Output is drained fully before the wait, so the parent never waits on a child that is
 * still writing to a full pipe.
 */
#include "tests/support/ChildProcess.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment that the POSIX branch copies. POSIX leaves its declaration to the
// program, so it is declared here.
extern char** environ;
#endif

namespace duomark::testing {

namespace {

// True only when entry is "name=..." for exactly this name. The length check and the '=' test keep
// "PATHEXT=x" from matching "PATH". Windows compares names without regard to case, as its
// environment does; elsewhere case matters.
bool SameName(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
#ifdef _WIN32
  return _strnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
#else
  return entry.compare(0, name.size(), name) == 0;
#endif
}

// Copies the caller's whole environment, then applies each change in order. Every entry with that
// name is dropped, and a value, when present, is appended. So a later change for the same name
// wins, and nullopt leaves the variable unset.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> env;
#ifdef _WIN32
  char* strings = GetEnvironmentStringsA();
  // The Windows block is a run of NUL-ended strings closed by an empty one; strlen + 1 steps to
  // the next string.
  for (const char* e = strings; *e != '\0'; e += std::strlen(e) + 1) env.emplace_back(e);
  FreeEnvironmentStringsA(strings);
#else
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
#endif
  for (const auto& [name, value] : options.env) {
    std::erase_if(env, [&](const std::string& entry) { return SameName(entry, name); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace

#ifdef _WIN32
// Relative paths are resolved against the current folder. When the call fails or the result does
// not fit MAX_PATH, the input comes back unchanged.
std::string NativePath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : path;
}

ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  std::string block;
  // CreateProcessA takes the environment as NUL-ended entries followed by one more NUL.
  for (const std::string& entry : ChildEnvironment(options)) block.append(entry).push_back('\0');
  block.push_back('\0');
  const std::string application = NativePath(program);
  // The program and every argument are wrapped in double quotes, so an argument with spaces
  // reaches the child as one word.
  std::string commandLine = "\"" + application + "\"";
  for (const std::string& arg : options.args) commandLine += " \"" + arg + "\"";
  const std::string folder = options.workingDir.empty() ? std::string() : NativePath(options.workingDir);

  ChildResult result;
  // Inheritable, so the pipe's write end and the files opened below can be passed to the child
  // through the TRUE bInheritHandles argument.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // The child gets only the write end, as its standard output; the read end stays with the parent.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = options.noInput ? CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                               OPEN_EXISTING, 0, nullptr)
                                 : GetStdHandle(STD_INPUT_HANDLE);
  HANDLE errors = options.errorsPath.empty()
                      ? GetStdHandle(STD_ERROR_HANDLE)
                      : CreateFileA(NativePath(options.errorsPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  // The application name is passed separately, so the quoted first word of the command line serves
  // only as the child's argv[0].
  result.started = CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  block.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                                  &process) != 0;
  // The parent's copy of the write end must be closed here. Otherwise ReadFile below would never
  // see end of file, because a write end would stay open after the child exits.
  CloseHandle(writeEnd);
  // Only handles opened here are closed; the standard handles borrowed from the caller stay open.
  if (options.noInput && input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!options.errorsPath.empty() && errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
  std::string out;
  char buffer[512];
  // ReadFile fails once every write end is closed, which ends the loop.
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(readEnd);
  // When the start failed, result keeps started false and exitCode -1, and out is left empty.
  if (!result.started) return result;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Drops each CR that sits right before an LF, so "a\r\nb" becomes "a\nb"; a lone CR is kept.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) result.out.push_back(out[i]);
  }
  return result;
}
#else
// POSIX paths are already in the system's form.
std::string NativePath(const std::string& path) { return path; }

ChildResult RunChild(const std::string& program, const ChildOptions& options) {
  // posix_spawn takes null-ended char* arrays. The env and args vectors own the strings and must
  // outlive the spawn call.
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  ChildResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the write end, and the child's copy of the read end is
  // closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  if (options.noInput) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!options.errorsPath.empty()) {
    // The error file is created or truncated, with mode 0644 when it is new.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, takes program as a path and does not search PATH.
  result.started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so the read loop ends once the child exits.
  close(pipeFds[1]);
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (!result.started) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1, the same as one that never started.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
#endif

}  // namespace duomark::testing
