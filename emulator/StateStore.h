// The state folder: state.json, the disk images in disks/, the lock file, the
// listener sockets in events/ and, for tests, a fake clock.
//
// Every access happens between Lock() and Unlock(). Lock() opens the folder, checks
// it through its handle, takes the folder's file lock (and a mutex for this process's
// threads) and reloads state.json when another process saved it since; Unlock() saves
// when the state was changed. Every file is reached through the folder's handle, so a
// folder swapped for another after the check is not followed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/EmulatorState.h"
#include "emulator/FakeClock.h"
#include "emulator/Platform.h"
#include "emulator/PrivateFolder.h"

namespace duomark::emu {

// Milliseconds since the epoch. Tests replace it; see StateStore::Now().
using Clock = std::function<std::int64_t()>;

// The largest state.json read. 256 enclosures, every one with two disks, the longest
// texts and a dozen faults and hangs, take 0.86 MiB (a test measures it). A larger
// file is refused unread.
inline constexpr std::size_t kMaxStateBytes = 4 << 20;

class StateStore {
 public:
  // Fail: also when the folder has no lock file yet, so nothing is created in it.
  enum class WhenMissing { CreateDemo, CreateEmpty, Fail };

  explicit StateStore(std::string dir, Clock clock = {});
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  const std::string& Dir() const { return dir_; }

  // false with a message when the folder cannot be used or state.json is damaged or
  // larger than kMaxStateBytes (such a file is left as it is). A folder, disks/ or
  // events/ that is a link, is someone else's or may be written by others is refused,
  // and nothing is made in it.
  bool Lock(WhenMissing whenMissing, std::string& error);
  // The same, but a damaged state.json reads as empty: for starting afresh.
  bool LockForReset(std::string& error);
  // Saves a changed state and gives the lock back. False (with a message) when the
  // state could not be saved: the changes are then lost, the saved state stays.
  bool Unlock(std::string* error = nullptr);

  EmulatorState& State() { return state_; }
  void Changed() { dirty_ = true; }
  // Replaces the whole state by an empty one and removes every image.
  void Clear();

  std::int64_t Now() const;

  // Where the programs lock the enclosures for writing: locks/ in the folder, made
  // private to the user when missing and checked through the folder's handle. Empty,
  // with a message, when it cannot be used. Only while the store is locked.
  std::string LocksFolder(std::string& error);

  // Where the image lies, for showing it and for handing it to other programs: the
  // store itself never opens a file by its path.
  std::string ImagePath(const EmulatedDisk& disk) const;
  // Creates the sparse image of `disk` and names it; false with a message.
  bool CreateImage(EmulatedDisk& disk, std::string& error);
  void RemoveImage(const EmulatedDisk& disk);
  // The open image, or null when it cannot be opened.
  platform::SparseFile* Image(const EmulatedDisk& disk);

 private:
  bool CreateFolder(WhenMissing whenMissing, std::string& error);
  // Opens and checks the folder, disks/ and events/, and takes them for this session.
  bool OpenFolder(WhenMissing whenMissing, bool& adoptListenersFolder, std::string& error);
  // Forgets everything opened in a folder that is no longer the one at the path.
  void DropFolder();
  bool Reload(std::string& error);
  bool Save(std::string& error);

  std::string dir_;
  Clock clock_;
  std::mutex mutex_;
  FolderHandle folder_;
  FolderId folderId_;   // kept while folder_ is closed between sessions (Windows)
  FolderHandle disks_;  // open once it exists
  platform::LockFile lock_;
  EmulatorState state_;
  bool loaded_ = false;
  bool resetting_ = false;
  bool dirty_ = false;
  std::uint64_t stamp_ = 0;
  std::map<std::string, std::unique_ptr<platform::SparseFile>> images_;
};

// Holds the store's lock for one scope.
class StoreSession {
 public:
  StoreSession(StateStore& store, StateStore::WhenMissing whenMissing) : store_(store) {
    ok_ = store_.Lock(whenMissing, error_);
  }
  ~StoreSession() {
    if (ok_) store_.Unlock();
  }
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  // Ends the session now: false with Error() when the changes could not be saved.
  bool Close() {
    if (!ok_) return false;
    ok_ = false;
    return store_.Unlock(&error_);
  }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

 private:
  StateStore& store_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace duomark::emu
