#include "bridge/BridgeLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include "platform/InstallLayout.h"
#endif

namespace duomark {

namespace {

struct EntryInfo {
  int group;
  const char* name;
};

constexpr EntryInfo kEntries[] = {
#define DUOMARK_ENTRY_INFO(group, name) {group, #name},
    DUOMARK_BRIDGE_ENTRIES(DUOMARK_ENTRY_INFO)
#undef DUOMARK_ENTRY_INFO
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kBridgeEntryCount);

constexpr const char* kGroupMessages[kBridgeGroupCount] = {
    "KV63x DLL APIs function pointers get fail!",
    "KV63x  DLL APIs Safe Remove function pointers get fail!",
    "KV63x DLL APIs Hardware Reset function pointers get fail!",
    "KV636 DLL APIs function pointers get fail!",
    "KV636 DLL APIs Ex function pointers get fail!",
    "KV635 Ver. C DLL APIs function pointers get fail!",
    "KV635 Ver. C DLL APIs Ex function pointers get fail!",
    "KV635 Ver. C HDD Standby Timer DLL APIs function pointers get fail!",
    "SCSI CDB Pass Through DLL APIs function pointers get fail!",
    "GetModelName DLL APIs function pointers get fail!",
};

void WriteLine(std::FILE* out, const char* text) {
  std::fputs(text, out);
  std::fputc('\n', out);
  std::fflush(out);
}

// Copies the five called entries into their typed slots once their group has passed.
void FillTypedSlots(BridgeLibrary& lib) {
  lib.GetUsbIdList = reinterpret_cast<GetUsbIdListFn>(lib.entries[kEntry_GetUsbIdList]);
  lib.ATACBExecuteEx = reinterpret_cast<ATACBExecuteExFn>(lib.entries[kEntry_ATACBExecuteEx]);
  lib.KVInquiryEx = reinterpret_cast<KVInquiryExFn>(lib.entries[kEntry_KVInquiryEx]);
  lib.KVScsiCdbPassThroughEx =
      reinterpret_cast<KVScsiCdbPassThroughExFn>(lib.entries[kEntry_KVScsiCdbPassThroughEx]);
  lib.KVGetModelNameEx = reinterpret_cast<KVGetModelNameExFn>(lib.entries[kEntry_KVGetModelNameEx]);
}

LibraryLoadReport& LoadReport() {
  static LibraryLoadReport report;
  return report;
}

#ifndef _WIN32
// One place to load from, recorded with the loader's reason when it gives nothing.
void* LoadFrom(const std::string& path, LibraryLoadReport& report) {
  dlerror();
  if (void* module = dlopen(path.c_str(), RTLD_NOW)) {
    report.loaded = path;
    return module;
  }
  const char* error = dlerror();
  std::string reason = error != nullptr ? error : "unknown error";
  // The loader starts its words with the path; it is reported beside them already.
  if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
  report.failed.push_back({path, reason});
  return nullptr;
}
#endif

}  // namespace

const LibraryLoadReport& LastLibraryLoad() { return LoadReport(); }

std::string DescribeLibraryLoadFailure() {
  const LibraryLoadReport& report = LoadReport();
  if (!report.loaded.empty()) return {};
  std::string text;
  for (const auto& attempt : report.failed) {
    if (!text.empty()) text += "; ";
    text += attempt.path + ": " + attempt.reason;
  }
  return text;
}

void WriteLibraryLoadFailure(std::ostream& err, const char* program) {
  const std::string failure = DescribeLibraryLoadFailure();
  if (!failure.empty()) err << program << ": cannot load the bridge library: " << failure << std::endl;
}

BridgeLibrary& Bridge() {
  static BridgeLibrary library;
  return library;
}

const char* BridgeEntryName(int index) {
  return index >= 0 && index < kBridgeEntryCount ? kEntries[index].name : nullptr;
}

int BridgeEntryGroup(int index) {
  return index >= 0 && index < kBridgeEntryCount ? kEntries[index].group : 0;
}

const char* BridgeGroupMessage(int group) {
  return group >= 1 && group <= kBridgeGroupCount ? kGroupMessages[group - 1] : nullptr;
}

ModuleLoader SystemModuleLoader() {
  ModuleLoader loader;
#ifdef _WIN32
  loader.open = []() -> void* {
    HMODULE module = GetModuleHandleA("KVUsbDll");
    // Only beside the program or in the system folder: never the current folder or PATH,
    // where anyone who can write there could plant a library that would then run.
    if (module == nullptr) {
      module = LoadLibraryExW(L"KVUsbDll.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return reinterpret_cast<void*>(module);
  };
  loader.resolve = [](void* module, const char* name) -> void* {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
  };
  loader.close = [](void* module) { FreeLibrary(static_cast<HMODULE>(module)); };
#else
  loader.open = []() -> void* {
    constexpr const char* kName = "libKVUsbDll.so";
    LibraryLoadReport& report = LoadReport();
    report = {};
    // A library the user names is the only one tried: one found elsewhere in its
    // place would hide the mistake. A bare file name means the current folder.
    if (const char* chosen = secure_getenv(kBridgeLibraryVariable); chosen != nullptr && *chosen != '\0') {
      const std::string path = chosen;
      return LoadFrom(path.find('/') == std::string::npos ? "./" + path : path, report);
    }
    // Already loaded into the process: use it without a second load. dlopen with
    // RTLD_NOLOAD still takes a reference, which the unbinding gives back.
    if (void* loaded = dlopen(kName, RTLD_NOW | RTLD_NOLOAD)) {
      report.loaded = kName;
      return loaded;
    }
    // Beside the program (the build folder), then where an installation keeps it,
    // then the system's library search.
    const std::string folder = platform::ExecutableFolder();
    if (!folder.empty()) {
      if (void* beside = LoadFrom(folder + "/" + kName, report)) return beside;
      if (void* installed = LoadFrom(platform::InstalledLibraryFolder(folder) + "/" + kName, report))
        return installed;
    }
    return LoadFrom(kName, report);
  };
  loader.resolve = [](void* module, const char* name) -> void* { return dlsym(module, name); };
  loader.close = [](void* module) { dlclose(module); };
#endif
  return loader;
}

void* BindBridgeLibraryWith(const ModuleLoader& loader, std::FILE* messages) {
  void* module = loader.open ? loader.open() : nullptr;
  if (module == nullptr) {
    WriteLine(messages, kDllLoadFailMessage);
    return nullptr;
  }
  // Start from empty slots, so that after a failure the groups behind the failing
  // one are null rather than left over from an earlier binding.
  BridgeLibrary& lib = Bridge();
  lib = BridgeLibrary{};
  int index = 0;
  for (int group = 1; group <= kBridgeGroupCount; ++group) {
    const int first = index;
    while (index < kBridgeEntryCount && kEntries[index].group == group) {
      lib.entries[index] = loader.resolve ? loader.resolve(module, kEntries[index].name) : nullptr;
      ++index;
    }
    for (int i = first; i < index; ++i) {
      if (lib.entries[i] == nullptr) {
        // The module stays loaded, as the caller keeps no handle to release.
        for (int j = first; j < index; ++j) lib.entries[j] = nullptr;
        FillTypedSlots(lib);
        WriteLine(messages, kGroupMessages[group - 1]);
        return nullptr;
      }
    }
  }
  FillTypedSlots(lib);
  // Optional, and ours: its absence says the enclosures are the machine's.
  lib.DuomarkEnclosureLockFolder = reinterpret_cast<DuomarkEnclosureLockFolderFn>(
      loader.resolve ? loader.resolve(module, kEnclosureLockFolderEntry) : nullptr);
  return module;
}

void* BindBridgeLibrary(std::FILE* messages) { return BindBridgeLibraryWith(SystemModuleLoader(), messages); }

int UnbindBridgeLibraryWith(const ModuleLoader& loader, void* handle) {
  if (handle != nullptr && loader.close) loader.close(handle);
  return 1;
}

int UnbindBridgeLibrary(void* handle) { return UnbindBridgeLibraryWith(SystemModuleLoader(), handle); }

}  // namespace duomark
