// The bridge maker's access library, bound at run time.
//
// Of its 63 entry points five are called; the other 58 are resolved and checked
// for presence only, because a library lacking any of them is not one we trust.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#if defined(_WIN32) && !defined(_WIN64)
#define BRIDGE_CALL __stdcall
#else
#define BRIDGE_CALL
#endif

namespace duomark {

// The ten groups, each resolved and then checked as a whole, in this order.
// X(group, name) for every entry; the group messages are in BridgeGroupMessage().
#define DUOMARK_BRIDGE_ENTRIES(X)                                                          \
  X(1, GetDriveList) X(1, GetUsbIdList) X(1, ATACBExecute) X(1, ATACBExecuteEx)            \
  X(2, KVSafeRemove) X(2, KVSafeRemoveEx)                                                  \
  X(3, KV635CHWReset) X(3, KV635CHWResetEx) X(3, KV639CHWReset) X(3, KV639CHWResetEx)      \
  X(3, KV639BHWReset) X(3, KV639BHWResetEx)                                                \
  X(4, KVGetChipInfo) X(4, KVGetButtonLayout) X(4, KVGetButtonStatus)                      \
  X(4, KVParallelFlashCommandCode) X(4, KVParallelFlashErase) X(4, KVParallelFlashRead)    \
  X(4, KVParallelFlashProgramming) X(4, KVParallelFlahStatus) X(4, KVChange2InRom)         \
  X(4, KVGetSATAInfo) X(4, KVATAPassThrough) X(4, KVSMARTReturnStatus)                     \
  X(5, KVGetChipInfoEx) X(5, KVGetButtonLayoutEx) X(5, KVGetButtonStatusEx)                \
  X(5, KVParallelFlashCommandCodeEx) X(5, KVParallelFlashEraseEx)                          \
  X(5, KVParallelFlashReadEx) X(5, KVParallelFlashProgrammingEx)                           \
  X(5, KVParallelFlahStatusEx) X(5, KVChange2InRomEx) X(5, KVGetSATAInfoEx)                \
  X(5, KVATAPassThroughEx) X(5, KVSMARTReturnStatusEx)                                     \
  X(6, KVInquiry) X(6, KVSerialFlashRead) X(6, KVSerialFlashProgramming)                   \
  X(6, KVSerialFlashStatus) X(6, KVSerialFlashChipErase) X(6, KVSerialFlashSectorErase)    \
  X(6, KVSerialFlashReadID) X(6, KVSerialFlashVenderWrCMD)                                 \
  X(6, KVSerialFlashVenderReadData) X(6, KVSerialFlashVenderWriteData)                     \
  X(6, KVSerialFlashType)                                                                  \
  X(7, KVInquiryEx) X(7, KVSerialFlashReadEx) X(7, KVSerialFlashProgrammingEx)             \
  X(7, KVSerialFlashStatusEx) X(7, KVSerialFlashChipEraseEx)                               \
  X(7, KVSerialFlashSectorEraseEx) X(7, KVSerialFlashReadIDEx)                             \
  X(7, KVSerialFlashVenderWrCMDEx) X(7, KVSerialFlashVenderReadDataEx)                     \
  X(7, KVSerialFlashVenderWriteDataEx) X(7, KVSerialFlashTypeEx)                           \
  X(8, KV635HDDStandbyTimer) X(8, KV635HDDStandbyTimerEx)                                  \
  X(9, KVScsiCdbPassThrough) X(9, KVScsiCdbPassThroughEx)                                  \
  X(10, KVGetModelNameEx)

inline constexpr int kBridgeEntryCount = 63;
inline constexpr int kBridgeGroupCount = 10;

// Position of every entry in resolution order, e.g. kEntry_KVInquiryEx.
enum BridgeEntryIndex : int {
#define DUOMARK_ENTRY_INDEX(group, name) kEntry_##name,
  DUOMARK_BRIDGE_ENTRIES(DUOMARK_ENTRY_INDEX)
#undef DUOMARK_ENTRY_INDEX
};

// Signatures of the five entries the program calls. Every result is 1 for success.
using GetUsbIdListFn = int(BRIDGE_CALL*)(char* list, int maxCount);
using KVGetModelNameExFn = int(BRIDGE_CALL*)(const char* devicePath, char* name);
using KVInquiryExFn = int(BRIDGE_CALL*)(const char* devicePath, unsigned char* data, int length);
using ATACBExecuteExFn = int(BRIDGE_CALL*)(const char* devicePath, unsigned char* atacb,
                                           unsigned char* data, unsigned int length, int reserved);
using KVScsiCdbPassThroughExFn = int(BRIDGE_CALL*)(const char* devicePath, int direction,
                                                   unsigned char* cdb, int cdbLength,
                                                   unsigned char* data, unsigned int length,
                                                   int reserved);
// The 58 entries that are only checked for presence.
using UncalledEntryFn = int(BRIDGE_CALL*)();

// One process-wide set of resolved entry points. A slot is null until bound.
// `entries` holds all 63 in resolution order; the five called ones are also kept typed.
struct BridgeLibrary {
  void* entries[kBridgeEntryCount] = {};

  GetUsbIdListFn GetUsbIdList = nullptr;
  KVGetModelNameExFn KVGetModelNameEx = nullptr;
  KVInquiryExFn KVInquiryEx = nullptr;
  ATACBExecuteExFn ATACBExecuteEx = nullptr;
  KVScsiCdbPassThroughExFn KVScsiCdbPassThroughEx = nullptr;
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
// group's message (or the load failure) as one line to standard output.
void* BindBridgeLibrary();
void* BindBridgeLibraryWith(const ModuleLoader& loader);
// Releases the module when the handle is not null; always returns 1.
int UnbindBridgeLibrary(void* handle);
int UnbindBridgeLibraryWith(const ModuleLoader& loader, void* handle);

}  // namespace duomark
