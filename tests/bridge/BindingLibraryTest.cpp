// The production binding (dlopen/dlsym, or GetModuleHandleA/LoadLibraryExW/GetProcAddress)
// against real stand-in libraries, each case in a fresh probe process with a
// controlled library search path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/support/ChildProcess.h"

namespace {

struct ProbeCase {
  const char* name;
  const char* probe;
  const char* preload;      // library loaded before binding, or null
  const char* searchPath;   // LD_LIBRARY_PATH, or the folder put first on PATH; or null
  const char* expected;     // the probe's whole standard output
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// Runs the probe with only the given search path. On Windows it runs in the search
// folder too, so that a library there would be found by the usual search order.
duomark::testing::ChildResult RunProbe(const ProbeCase& c) {
  duomark::testing::ChildOptions options;
  if (c.preload != nullptr) options.args.push_back(duomark::testing::NativePath(c.preload));
#ifdef _WIN32
  const char* path = std::getenv("PATH");
  std::string searchPath = path != nullptr ? path : "";
  if (c.searchPath != nullptr) searchPath = duomark::testing::NativePath(c.searchPath) + ";" + searchPath;
  options.env.emplace_back("PATH", searchPath);
  const std::string probe = c.probe;
  options.workingDir = c.searchPath != nullptr ? std::string(c.searchPath) : probe.substr(0, probe.find_last_of('/'));
#else
  options.env.emplace_back("LD_LIBRARY_PATH", c.searchPath != nullptr
                                                  ? std::optional<std::string>(c.searchPath)
                                                  : std::nullopt);
#endif
  return duomark::testing::RunChild(c.probe, options);
}

const ProbeCase kCases[] = {
    {"NoLibraryAnywhere", PROBE_ALONE, nullptr, nullptr,
     "DLL file loading fail!\nresult: null\n"},
    {"AlreadyLoadedIsUsedWithoutSecondLoad", PROBE_ALONE, STUB_PRELOAD, STUB_SEARCH_DIR,
     "result: bound preloaded same-handle\nslots: ok\nunbind: 1\n"},
#ifdef _WIN32
    // Only the program's folder and the system folder are searched: a library planted
    // in the current folder or on PATH never runs.
    {"NotFromTheCurrentFolderOrPath", PROBE_ALONE, nullptr, STUB_SEARCH_DIR,
     "DLL file loading fail!\nresult: null\n"},
#else
    {"UsualSearchPath", PROBE_ALONE, nullptr, STUB_SEARCH_DIR,
     "result: bound search\nslots: ok\nunbind: 1\n"},
#endif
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
  const auto run = RunProbe(GetParam());
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Probe, BindingLibrary, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
