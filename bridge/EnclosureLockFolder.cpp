/*
 * Picks the lock folder for the bound library's enclosures: the library's own answer when it has
 * the entry, otherwise the machine-wide folder.
 */
#include "bridge/EnclosureLockFolder.h"

#include "bridge/BridgeLibrary.h"

namespace duomark {

std::optional<platform::LockFolder> EnclosureLockFolder(std::string& error) {
  const DuomarkEnclosureLockFolderFn named = Bridge().DuomarkEnclosureLockFolder;
  if (named == nullptr) return platform::MachineLockFolder();
  char folder[4096] = {};
  // A full buffer with no final zero, or an empty name, counts as no folder at all.
  if (named(folder, static_cast<int>(sizeof folder)) != 1 || folder[sizeof folder - 1] != '\0' || folder[0] == '\0') {
    error = "the bridge library names no folder for its enclosures' locks";
    return std::nullopt;
  }
  return platform::LockFolder{platform::LockFolder::Kind::Private, folder};
}

}  // namespace duomark
