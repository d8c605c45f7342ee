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
  std::string expected;     // the probe's whole standard output
  const char* chosen = nullptr;      // DUOMARK_BRIDGE_LIBRARY, or null for unset
  const char* workingDir = nullptr;  // the probe's current folder, or null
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
  options.env.emplace_back("DUOMARK_BRIDGE_LIBRARY",
                           c.chosen != nullptr ? std::optional<std::string>(c.chosen) : std::nullopt);
  if (c.workingDir != nullptr) options.workingDir = c.workingDir;
#endif
  return duomark::testing::RunChild(c.probe, options);
}

#ifndef _WIN32
#define kNoSuchFile "cannot open shared object file: No such file or directory"
#endif

const ProbeCase kCases[] = {
#ifdef _WIN32
    {"NoLibraryAnywhere", PROBE_ALONE, nullptr, nullptr,
     "DLL file loading fail!\nresult: null\n"},
#else
    // Every place tried is reported with the loader's reason.
    {"NoLibraryAnywhere", PROBE_ALONE, nullptr, nullptr,
     "DLL file loading fail!\nresult: null\nfailure: " ALONE_DIR "/libKVUsbDll.so: " kNoSuchFile "; "
     ALONE_INSTALLED_DIR "/libKVUsbDll.so: " kNoSuchFile "; libKVUsbDll.so: " kNoSuchFile "\n"},
    {"InstalledPlaceComesBeforeSearchPath", PROBE_INSTALLED, nullptr, STUB_SEARCH_DIR,
     "result: bound installed\nslots: ok\nunbind: 1\n"},
    {"ExecutableFolderComesBeforeInstalledPlace", PROBE_BOTH, nullptr, STUB_SEARCH_DIR,
     "result: bound beside\nslots: ok\nunbind: 1\n"},
    {"ChosenLibraryComesBeforeEverything", PROBE_BOTH, nullptr, STUB_SEARCH_DIR,
     "result: bound chosen\nslots: ok\nunbind: 1\n", STUB_CHOSEN},
    {"ChosenBareFileNameIsInTheCurrentFolder", PROBE_ALONE, nullptr, STUB_CHOSEN_DIR,
     "result: bound chosen\nslots: ok\nunbind: 1\n", STUB_CHOSEN_NAME, STUB_CHOSEN_DIR},
    // The library named is the only one tried, even with others at hand.
    {"ChosenLibraryMissing", PROBE_BOTH, nullptr, STUB_SEARCH_DIR,
     "DLL file loading fail!\nresult: null\nfailure: " STUB_CHOSEN_DIR "/absent.so: " kNoSuchFile "\n",
     STUB_CHOSEN_DIR "/absent.so"},
    {"ChosenBareFileNameIsNotSearchedFor", PROBE_ALONE, nullptr, STUB_CHOSEN_DIR,
     "DLL file loading fail!\nresult: null\nfailure: ./" STUB_CHOSEN_NAME ": " kNoSuchFile "\n",
     STUB_CHOSEN_NAME, ALONE_DIR},
    {"ChosenFileIsNoLibrary", PROBE_BOTH, nullptr, nullptr,
     "DLL file loading fail!\nresult: null\nfailure: " NOT_A_LIBRARY ": invalid ELF header\n", NOT_A_LIBRARY},
    {"ChosenLibraryLacksAName", PROBE_BOTH, nullptr, nullptr,
     "GetModelName DLL APIs function pointers get fail!\nresult: null\n", STUB_WITHOUT_LAST},
#endif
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
