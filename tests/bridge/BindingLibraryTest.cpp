// The production binding (dlopen/dlsym) against real stand-in libraries, each case
// in a fresh probe process with a controlled library search path.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProbeCase {
  const char* name;
  const char* probe;
  const char* preload;      // library loaded before binding, or null
  const char* searchPath;   // LD_LIBRARY_PATH for the probe, or null
  const char* expected;     // the probe's whole standard output
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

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
