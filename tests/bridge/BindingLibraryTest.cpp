// The production binding (dlopen/dlsym, or GetModuleHandleA/LoadLibraryA/GetProcAddress)
// against real stand-in libraries, each case in a fresh probe process with a
// controlled library search path.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace {

struct ProbeCase {
  const char* name;
  const char* probe;
  const char* preload;      // library loaded before binding, or null
  const char* searchPath;   // LD_LIBRARY_PATH, or the folder put first on PATH; or null
  const char* expected;     // the probe's whole standard output
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

#ifdef _WIN32
// The build hands over paths in its own spelling ("/work/..." under Wine); the
// system calls get them in full Windows form.
std::string NativePath(const char* path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full, n) : std::string(path);
}

std::string FolderOf(const std::string& file) {
  const auto slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Runs the probe in its own folder, with the search folder (if any) first on PATH,
// and returns its standard output with CRLF line ends read as LF.
std::string RunProbe(const ProbeCase& c, int& exitCode) {
  std::string environment;
  std::string path;
  char* strings = GetEnvironmentStringsA();
  for (const char* e = strings; *e != '\0'; e += std::strlen(e) + 1) {
    if (_strnicmp(e, "PATH=", 5) == 0) {
      path = e + 5;
    } else {
      environment.append(e).push_back('\0');
    }
  }
  FreeEnvironmentStringsA(strings);
  if (c.searchPath != nullptr) path = NativePath(c.searchPath) + ";" + path;
  environment.append("PATH=" + path).push_back('\0');
  environment.push_back('\0');

  const std::string probe = NativePath(c.probe);
  std::string commandLine = "\"" + probe + "\"";
  if (c.preload != nullptr) commandLine += " \"" + NativePath(c.preload) + "\"";
  const std::string folder = FolderOf(probe);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "pipe failed";
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(probe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      environment.data(), folder.c_str(), &startup, &process);
  CloseHandle(writeEnd);
  std::string out;
  char buffer[512];
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(readEnd);
  if (!started) return "spawn failed";
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  exitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  std::string lf;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf.push_back(out[i]);
  }
  return lf;
}
#else
// Runs the probe with a cleaned environment and returns its standard output.
std::string RunProbe(const ProbeCase& c, int& exitCode) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) env.emplace_back(*e);
  }
  if (c.searchPath != nullptr) env.push_back(std::string("LD_LIBRARY_PATH=") + c.searchPath);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args{c.probe};
  if (c.preload != nullptr) args.emplace_back(c.preload);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, c.probe, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string out;
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (spawned != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}
#endif

const ProbeCase kCases[] = {
    {"NoLibraryAnywhere", PROBE_ALONE, nullptr, nullptr,
     "DLL file loading fail!\nresult: null\n"},
    {"AlreadyLoadedIsUsedWithoutSecondLoad", PROBE_ALONE, STUB_PRELOAD, STUB_SEARCH_DIR,
     "result: bound preloaded same-handle\nslots: ok\nunbind: 1\n"},
    {"UsualSearchPath", PROBE_ALONE, nullptr, STUB_SEARCH_DIR,
     "result: bound search\nslots: ok\nunbind: 1\n"},
    {"ExecutableFolderComesBeforeSearchPath", PROBE_BESIDE, nullptr, STUB_SEARCH_DIR,
     "result: bound beside\nslots: ok\nunbind: 1\n"},
    {"AlreadyLoadedComesBeforeExecutableFolder", PROBE_BESIDE, STUB_PRELOAD, nullptr,
     "result: bound preloaded same-handle\nslots: ok\nunbind: 1\n"},
    {"MissingFirstName", PROBE_ALONE, STUB_WITHOUT_FIRST, nullptr,
     "KV63x DLL APIs function pointers get fail!\nresult: null\n"},
    {"MissingNameThatIsNeverCalled", PROBE_ALONE, STUB_WITHOUT_UNCALLED, nullptr,
     "KV635 Ver. C DLL APIs Ex function pointers get fail!\nresult: null\n"},
    {"MissingModelNameEntry", PROBE_ALONE, STUB_WITHOUT_LAST, nullptr,
     "GetModelName DLL APIs function pointers get fail!\nresult: null\n"},
};

class BindingLibrary : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(BindingLibrary, BindsAsExpected) {
  int exitCode = -1;
  const std::string out = RunProbe(GetParam(), exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Probe, BindingLibrary, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
