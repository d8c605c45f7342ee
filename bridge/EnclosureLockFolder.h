// Where the locks of the bound library's enclosures belong. Every program of every user
// that reaches an enclosure must meet its one lock, so the place follows the enclosures,
// never a process's environment:
//  - a library whose enclosures are one user's files (our stand-in's emulated ones)
//    names a folder of that user's own beside them, through its optional entry
//    DuomarkEnclosureLockFolder (bridge/BridgeEntries.h);
//  - the maker's library names none: its enclosures are the machine's devices, locked in
//    the machine-wide folder (platform::MachineLockFolder).
#pragma once

#include <optional>
#include <string>

#include "platform/EnclosureLock.h"

namespace duomark {

// Nullopt, with `error` saying why, when the library has an entry but gives no folder.
std::optional<platform::LockFolder> EnclosureLockFolder(std::string& error);

}  // namespace duomark
