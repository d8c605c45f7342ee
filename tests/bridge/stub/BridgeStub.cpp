// A stand-in bridge library exporting all 63 entry names. A build may leave one
// out by defining that name to another symbol, e.g. -DKVGetModelNameEx=left_out.
#include "bridge/BridgeLibrary.h"

#ifdef _WIN32
#define DUOMARK_STUB_EXPORT extern "C" __declspec(dllexport)
#else
#define DUOMARK_STUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define DUOMARK_STUB_ENTRY(group, name) \
  DUOMARK_STUB_EXPORT int name() { return group; }
DUOMARK_BRIDGE_ENTRIES(DUOMARK_STUB_ENTRY)
#undef DUOMARK_STUB_ENTRY

// Tells the probe which of the stub builds it bound.
DUOMARK_STUB_EXPORT const char* duomark_stub_identity() { return DUOMARK_STUB_IDENTITY; }
