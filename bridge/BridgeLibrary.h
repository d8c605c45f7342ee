// The bridge maker's access library, bound at run time.
//
// Of its 63 entry points five are called; the other 58 are resolved and checked
// for presence only, because a library lacking any of them is not one we trust.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "bridge/BridgeEntries.h"

namespace duomark {

// One process-wide set of resolved entry points. A slot is null until bound.
// `entries` holds all 63 in resolution order; the five called ones are also kept typed.
// The stand-in's own optional entry is resolved beside them and stays null where the
// library has none.
struct BridgeLibrary {
  void* entries[kBridgeEntryCount] = {};

  GetUsbIdListFn GetUsbIdList = nullptr;
  KVGetModelNameExFn KVGetModelNameEx = nullptr;
  KVInquiryExFn KVInquiryEx = nullptr;
  ATACBExecuteExFn ATACBExecuteEx = nullptr;
  KVScsiCdbPassThroughExFn KVScsiCdbPassThroughEx = nullptr;

  DuomarkEnclosureLockFolderFn DuomarkEnclosureLockFolder = nullptr;
};

// The process-wide slots. Tests may fill them with a fake library's functions.
BridgeLibrary& Bridge();

// Name of entry i (0..62) in resolution order, and the group (1..10) it belongs to.
const char* BridgeEntryName(int index);
int BridgeEntryGroup(int index);
// The line written to standard output when a name of `group` is missing.
const char* BridgeGroupMessage(int group);
inline constexpr const char* kDllLoadFailMessage = "DLL file loading fail!";

// Names a library file to bind instead of looking in the usual places (Linux).
inline constexpr const char* kBridgeLibraryVariable = "DUOMARK_BRIDGE_LIBRARY";

// Where the system loader of the last binding looked for the library file: each
// place that gave no module with the loader's reason, in order, and the one that
// gave it. Recorded by the Linux loader; empty where nothing is recorded.
struct LibraryLoadAttempt {
  std::string path;    // as handed to the loader
  std::string reason;  // the loader's own words
};
struct LibraryLoadReport {
  std::vector<LibraryLoadAttempt> failed;
  std::string loaded;  // empty when no place gave a module
};
const LibraryLoadReport& LastLibraryLoad();
// "PATH: REASON; PATH: REASON" when the last load found no module; empty otherwise.
std::string DescribeLibraryLoadFailure();
// After a failed binding: "PROGRAM: cannot load the bridge library: ..." as one line
// on `err`, when the load itself failed and the places were recorded.
void WriteLibraryLoadFailure(std::ostream& err, const char* program);

// A platform module: how the binding finds the library and resolves names.
// The production loader uses dlopen/dlsym or GetModuleHandleA/LoadLibraryA/GetProcAddress.
struct ModuleLoader {
  std::function<void*()> open;                          // null when no module could be had
  std::function<void*(void* module, const char* name)> resolve;
  std::function<void(void* module)> close;
};
ModuleLoader SystemModuleLoader();

// Binds the library: returns the module handle, or null after writing the failing
// group's message (or the load failure) as one line to `messages`: standard output for
// the window, as the library's own programs do; standard error for the command line,
// whose standard output is its result.
void* BindBridgeLibrary(std::FILE* messages = stdout);
void* BindBridgeLibraryWith(const ModuleLoader& loader, std::FILE* messages = stdout);
// Releases the module when the handle is not null; always returns 1.
int UnbindBridgeLibrary(void* handle);
int UnbindBridgeLibraryWith(const ModuleLoader& loader, void* handle);

}  // namespace duomark
