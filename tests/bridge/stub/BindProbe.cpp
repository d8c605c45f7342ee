// Runs the production binding once in a fresh process and reports what it bound:
//   bind_probe [library to load first]
// Standard output carries the binding's own lines, then "result: ..." and "slots: ...",
// or after a failed load the places tried as "failure: ...".
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <string>

#include "bridge/BridgeLibrary.h"

using duomark::Bridge;
using duomark::BridgeEntryName;
using duomark::kBridgeEntryCount;

namespace {

#ifdef _WIN32
// On Windows, LoadError returns a fixed phrase rather than a system message.
void* LoadFirst(const char* path) { return reinterpret_cast<void*>(LoadLibraryA(path)); }
const char* LoadError() { return "LoadLibraryA failed"; }
void* Symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
// RTLD_NOW resolves every symbol at load, so an unresolved one makes the preload itself fail;
// RTLD_LOCAL keeps the preloaded symbols out of global lookup.
void* LoadFirst(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
const char* LoadError() { return dlerror(); }
void* Symbol(void* module, const char* name) { return dlsym(module, name); }
#endif

// Every table entry must resolve by its BridgeEntryName and equal the bound pointer. An entry
// absent from the module counts as a mismatch, and the five named members are compared afterwards.
bool SlotsMatchModule(void* module) {
  const auto& lib = Bridge();
  for (int i = 0; i < kBridgeEntryCount; ++i) {
    void* expected = Symbol(module, BridgeEntryName(i));
    if (expected == nullptr || lib.entries[i] != expected) return false;
  }
  return reinterpret_cast<void*>(lib.GetUsbIdList) == Symbol(module, "GetUsbIdList") &&
         reinterpret_cast<void*>(lib.KVGetModelNameEx) == Symbol(module, "KVGetModelNameEx") &&
         reinterpret_cast<void*>(lib.KVInquiryEx) == Symbol(module, "KVInquiryEx") &&
         reinterpret_cast<void*>(lib.ATACBExecuteEx) == Symbol(module, "ATACBExecuteEx") &&
         reinterpret_cast<void*>(lib.KVScsiCdbPassThroughEx) ==
             Symbol(module, "KVScsiCdbPassThroughEx");
}

}  // namespace

int main(int argc, char** argv) {
  void* preloaded = nullptr;
  // An unloadable preload exits with 2; every other path returns 0.
  if (argc > 1) {
    preloaded = LoadFirst(argv[1]);
    if (preloaded == nullptr) {
      std::printf("preload failed: %s\n", LoadError());
      return 2;
    }
  }
  void* module = duomark::BindBridgeLibrary();
  // A failed bind still exits with 0, so callers read the outcome from the printed lines.
  if (module == nullptr) {
    std::printf("result: null\n");
    if (const std::string failure = duomark::DescribeLibraryLoadFailure(); !failure.empty())
      std::printf("failure: %s\n", failure.c_str());
    return 0;
  }
  // The identity export is optional. "same-handle" marks a bind that returned the very handle the
  // preload opened.
  auto identity = reinterpret_cast<const char* (*)()>(Symbol(module, "duomark_stub_identity"));
  std::printf("result: bound %s%s\n", identity != nullptr ? identity() : "unknown",
              module == preloaded ? " same-handle" : "");
  std::printf("slots: %s\n", SlotsMatchModule(module) ? "ok" : "wrong");
  // Prints UnbindBridgeLibrary's return value as a number.
  std::printf("unbind: %d\n", duomark::UnbindBridgeLibrary(module));
  return 0;
}
