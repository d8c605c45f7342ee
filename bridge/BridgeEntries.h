// The bridge maker's access library as its callers see it: the 63 names it exports, in
// the order and groups they are bound, and the signatures of the five that are called.
// The binding resolves these names; the stand-in library exports them.
#pragma once

#include <cstdint>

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

// Not the maker's: an optional entry of our own, for a library whose enclosures are one
// user's files (the stand-in's emulated ones). It writes the folder, of that user's
// own, where those enclosures' locks belong, NUL-terminated into `folder` of `size`
// bytes, and returns 1; 0 when it has none to give. The maker's library has no such
// entry: its enclosures are the machine's devices, locked in the machine-wide folder.
inline constexpr const char* kEnclosureLockFolderEntry = "DuomarkEnclosureLockFolder";
using DuomarkEnclosureLockFolderFn = int(BRIDGE_CALL*)(char* folder, int size);

}  // namespace duomark
