// The 63 names of the bridge library. Five work; the rest exist so that a
// binding that checks for every name accepts this library, and they fail. One more
// entry is our own: where the emulated enclosures' locks belong.
#include <mutex>

#include "bridge/BridgeEntries.h"
#include "emulator/BridgeEmulator.h"

#if defined(_WIN32)
#include <windows.h>
#define DUOMARK_EMU_EXPORT extern "C" __declspec(dllexport)
#else
#define DUOMARK_EMU_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

#if defined(_WIN32)
// Windows unloads a DLL, and ends a process, holding the loader lock, and a thread
// cannot finish while another waits for it under that lock: joining the timer there
// hangs the program on its way out. So the library stays loaded once its timer runs,
// and its emulator is never destroyed; at exit the system ends the thread itself.
duomark::emu::BridgeEmulator& Emulator() {
  static duomark::emu::BridgeEmulator* emulator = [] {
    static const char inThisModule = 0;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&inThisModule), &self);
    auto* created = new duomark::emu::BridgeEmulator;
    created->StartTimer();
    return created;
  }();
  return *emulator;
}
#else
duomark::emu::BridgeEmulator& Emulator() {
  static duomark::emu::BridgeEmulator emulator;
  static std::once_flag timerStarted;
  std::call_once(timerStarted, [] { emulator.StartTimer(); });
  return emulator;
}
#endif

}  // namespace

DUOMARK_EMU_EXPORT int BRIDGE_CALL GetUsbIdList(char* list, int maxCount) {
  return Emulator().GetUsbIdList(list, maxCount);
}

DUOMARK_EMU_EXPORT int BRIDGE_CALL KVGetModelNameEx(const char* devicePath, char* name) {
  return Emulator().GetModelName(devicePath, name);
}

DUOMARK_EMU_EXPORT int BRIDGE_CALL KVInquiryEx(const char* devicePath, unsigned char* data, int length) {
  return Emulator().Inquiry(devicePath, data, length);
}

DUOMARK_EMU_EXPORT int BRIDGE_CALL ATACBExecuteEx(const char* devicePath, unsigned char* atacb,
                                                  unsigned char* data, unsigned int length, int /*reserved*/) {
  return Emulator().AtacbExecute(devicePath, atacb, data, length);
}

DUOMARK_EMU_EXPORT int BRIDGE_CALL KVScsiCdbPassThroughEx(const char* devicePath, int direction,
                                                          unsigned char* cdb, int cdbLength,
                                                          unsigned char* data, unsigned int length,
                                                          int /*reserved*/) {
  return Emulator().ScsiPassThrough(devicePath, direction, cdb, cdbLength, data, length);
}

// Not one of the maker's names: the emulated enclosures are this user's files, so their
// locks belong beside them, in the state folder (see bridge/BridgeEntries.h).
DUOMARK_EMU_EXPORT int BRIDGE_CALL DuomarkEnclosureLockFolder(char* folder, int size) {
  return Emulator().EnclosureLockFolder(folder, size);
}

// Every other name of the binding's list becomes a failing stub. The five above
// are told apart in the preprocessor: DUOMARK_EMU_CALLED_<name> exists only for
// them and turns the selector below from 0 into 1.
#define DUOMARK_EMU_CAT(a, b) DUOMARK_EMU_CAT_(a, b)
#define DUOMARK_EMU_CAT_(a, b) a##b
#define DUOMARK_EMU_SECOND(...) DUOMARK_EMU_SECOND_(__VA_ARGS__)
#define DUOMARK_EMU_SECOND_(a, b, ...) b
#define DUOMARK_EMU_IS_CALLED(name) DUOMARK_EMU_SECOND(DUOMARK_EMU_CAT(DUOMARK_EMU_CALLED_, name), 0, ~)
#define DUOMARK_EMU_CALLED_GetUsbIdList ~, 1
#define DUOMARK_EMU_CALLED_KVGetModelNameEx ~, 1
#define DUOMARK_EMU_CALLED_KVInquiryEx ~, 1
#define DUOMARK_EMU_CALLED_ATACBExecuteEx ~, 1
#define DUOMARK_EMU_CALLED_KVScsiCdbPassThroughEx ~, 1
#define DUOMARK_EMU_STUB_0(name) \
  DUOMARK_EMU_EXPORT int BRIDGE_CALL name() { return Emulator().Uncalled(#name); }
#define DUOMARK_EMU_STUB_1(name)
#define DUOMARK_EMU_ENTRY(group, name) DUOMARK_EMU_CAT(DUOMARK_EMU_STUB_, DUOMARK_EMU_IS_CALLED(name))(name)

DUOMARK_BRIDGE_ENTRIES(DUOMARK_EMU_ENTRY)
