// Runs the production binding once in a fresh process and reports what it bound:
//   bind_probe [library to load first]
// Standard output carries the binding's own lines, then "result: ..." and "slots: ...".
#include <dlfcn.h>

#include <cstdio>

#include "bridge/BridgeLibrary.h"

using duomark::Bridge;
using duomark::BridgeEntryName;
using duomark::kBridgeEntryCount;

namespace {

bool SlotsMatchModule(void* module) {
  const auto& lib = Bridge();
  for (int i = 0; i < kBridgeEntryCount; ++i) {
    void* expected = dlsym(module, BridgeEntryName(i));
    if (expected == nullptr || lib.entries[i] != expected) return false;
  }
  return reinterpret_cast<void*>(lib.GetUsbIdList) == dlsym(module, "GetUsbIdList") &&
         reinterpret_cast<void*>(lib.KVGetModelNameEx) == dlsym(module, "KVGetModelNameEx") &&
         reinterpret_cast<void*>(lib.KVInquiryEx) == dlsym(module, "KVInquiryEx") &&
         reinterpret_cast<void*>(lib.ATACBExecuteEx) == dlsym(module, "ATACBExecuteEx") &&
         reinterpret_cast<void*>(lib.KVScsiCdbPassThroughEx) ==
             dlsym(module, "KVScsiCdbPassThroughEx");
}

}  // namespace

int main(int argc, char** argv) {
  void* preloaded = nullptr;
  if (argc > 1) {
    preloaded = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (preloaded == nullptr) {
      std::printf("preload failed: %s\n", dlerror());
      return 2;
    }
  }
  void* module = duomark::BindBridgeLibrary();
  if (module == nullptr) {
    std::printf("result: null\n");
    return 0;
  }
  auto identity = reinterpret_cast<const char* (*)()>(dlsym(module, "duomark_stub_identity"));
  std::printf("result: bound %s%s\n", identity != nullptr ? identity() : "unknown",
              module == preloaded ? " same-handle" : "");
  std::printf("slots: %s\n", SlotsMatchModule(module) ? "ok" : "wrong");
  std::printf("unbind: %d\n", duomark::UnbindBridgeLibrary(module));
  return 0;
}
