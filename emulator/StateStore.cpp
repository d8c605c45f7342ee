#include "emulator/StateStore.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "emulator/DemoSet.h"

namespace duomark::emu {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "state.json";
constexpr const char* kStateTemp = "state.json.tmp";
constexpr const char* kLockFile = "state.lock";
constexpr const char* kDisksFolder = "disks";
constexpr const char* kEventsFolder = "events";
constexpr std::size_t kOpenImageLimit = 64;
constexpr std::size_t kFakeClockBytes = 64;

// A folder that holds nothing but the listeners' events/ was made by a program that
// listened before anything used the emulator: it is as new as a missing one. An empty
// folder was made on purpose and starts empty.
bool OnlyListenersIn(const FolderHandle& folder) {
  const std::vector<std::string> names = folder.Names();
  return !names.empty() && std::all_of(names.begin(), names.end(), [](const std::string& n) { return n == kEventsFolder; });
}

std::string Refusal(const std::string& why) { return "refusing the emulator folder: " + why + "; nothing was changed"; }

}  // namespace

StateStore::StateStore(std::string dir, Clock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {}

StateStore::~StateStore() = default;

std::int64_t StateStore::Now() const {
  if (clock_) return clock_();
  std::string text;
  if (folder_.IsOpen() && folder_.ReadFile(kFakeClockFile, kFakeClockBytes, text) == ReadStatus::Read) {
    std::int64_t ms = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), ms).ec == std::errc()) return ms;
  }
  return platform::SystemNowMs();
}

bool StateStore::CreateFolder(WhenMissing whenMissing, std::string& error) {
  fs::path target = fs::path(dir_).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  const fs::path parentPath = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parentPath, ec);
  // The parent is the user's choice of place, links and all; what matters is that the
  // folder made in it is checked before use, and moved in by name within it.
  const FolderHandle parent = FolderHandle::OpenAny(parentPath.string());
  if (!parent.IsOpen()) {
    error = "cannot create the emulator folder " + dir_;
    return false;
  }
  // Build the first state aside and move it in whole, so a second process never
  // sees a folder without its state.
  const std::string leaf = target.filename().string();
  const std::string staging = leaf + ".new-" + std::to_string(platform::RandomStamp());
  std::string why;
  if (!parent.OpenFolder(staging, /*create=*/true, why).IsOpen()) {
    error = why.empty() ? "cannot create the emulator folder " + dir_ : Refusal(why);
    return false;
  }
  bool built = false;
  {
    StateStore fresh(parent.PathOf(staging), clock_ ? clock_ : Clock([this] { return Now(); }));
    if (fresh.Lock(WhenMissing::CreateEmpty, error)) {
      std::vector<DiskEvent> nobodyListensYet;
      if (whenMissing == WhenMissing::CreateDemo) BuildDemoSet(fresh, nobodyListensYet);
      fresh.Changed();
      built = fresh.Unlock(&error);
    }
  }
  if (!built) {
    parent.RemoveAll(staging);
    return false;
  }
  if (!parent.Rename(staging, leaf, why)) {
    parent.RemoveAll(staging);  // someone else created the folder first
    if (!parent.Exists(leaf)) {
      error = "cannot create the emulator folder " + dir_;
      return false;
    }
  }
  return true;
}

void StateStore::DropFolder() {
  images_.clear();
  lock_.Close();
  disks_.Close();
  folder_.Close();
  folderId_ = {};
  loaded_ = false;
}

bool StateStore::OpenFolder(WhenMissing whenMissing, bool& adoptListenersFolder, std::string& error) {
  adoptListenersFolder = false;
  std::string why;
  FolderHandle folder = FolderHandle::OpenPrivate(dir_, why);
  if (!folder.IsOpen() && why.empty()) {
    DropFolder();
    if (whenMissing == WhenMissing::Fail) {
      error = "there is no emulator folder " + dir_;
      return false;
    }
    if (!CreateFolder(whenMissing, error)) return false;
    folder = FolderHandle::OpenPrivate(dir_, why);
    if (!folder.IsOpen() && why.empty()) {
      error = "there is no emulator folder " + dir_ + "; was it removed meanwhile?";
      return false;
    }
  }
  // Checked before anything is opened or made in it, at every lock: whoever else may
  // write here could aim the images and the lock file at any file of this user's.
  FolderHandle disks;
  if (folder.IsOpen()) disks = folder.OpenFolder(kDisksFolder, /*create=*/false, why);
  if (why.empty() && folder.IsOpen()) folder.OpenFolder(kEventsFolder, /*create=*/false, why);
  if (!why.empty()) {
    DropFolder();
    error = Refusal(why);
    return false;
  }
  if (!folder.Exists(kLockFile)) {
    // Without its lock file a folder is either new or being removed: leave it be. A
    // lock file held open from before would no longer be the one others lock.
    DropFolder();
    if (whenMissing == WhenMissing::Fail) {
      error = "there is no emulator folder " + dir_;
      return false;
    }
    adoptListenersFolder = whenMissing == WhenMissing::CreateDemo && OnlyListenersIn(folder);
  }
  // What was opened in another folder than the one now at the path belongs to that one.
  if (folder.Id() != folderId_) DropFolder();
  folderId_ = folder.Id();
  folder_ = std::move(folder);
  disks_ = std::move(disks);
  return true;
}

bool StateStore::Lock(WhenMissing whenMissing, std::string& error) {
  mutex_.lock();
  if (dir_.empty()) {
    error = "no emulator folder: set DUOMARK_EMU_DIR or HOME";
    mutex_.unlock();
    return false;
  }
  bool adoptListenersFolder = false;
  if (!OpenFolder(whenMissing, adoptListenersFolder, error)) {
    mutex_.unlock();
    return false;
  }
  if (!lock_.IsOpen() && !lock_.Open(folder_, kLockFile)) {
    error = "cannot open " + folder_.PathOf(kLockFile) + ": " + std::strerror(errno);
    mutex_.unlock();
    return false;
  }
  if (!lock_.Lock()) {
    error = "cannot lock " + folder_.PathOf(kLockFile);
    mutex_.unlock();
    return false;
  }
  if (!Reload(error)) {
    lock_.Unlock();
    mutex_.unlock();
    return false;
  }
  dirty_ = false;
  // Checked again under the lock: another process may have filled the folder first.
  if (adoptListenersFolder && state_.enclosures.empty() && !folder_.Exists(kStateFile)) {
    std::vector<DiskEvent> heardByTheFirstDiscovery;
    BuildDemoSet(*this, heardByTheFirstDiscovery);
    Changed();
  }
  return true;
}

bool StateStore::LockForReset(std::string& error) {
  resetting_ = true;
  const bool locked = Lock(WhenMissing::CreateEmpty, error);
  resetting_ = false;
  return locked;
}

bool StateStore::Unlock(std::string* error) {
  bool saved = true;
  if (dirty_) {
    std::string why;
    // A failed save leaves the old state in place, which stays consistent; what was
    // changed in memory is dropped, so the next lock reads the state as it is.
    saved = Save(why);
    if (!saved) {
      loaded_ = false;
      if (error != nullptr) *error = "the emulator state was not saved: " + why;
    }
    dirty_ = false;
  }
  lock_.Unlock();
#ifdef _WIN32
  // Windows cannot remove a file or a folder that is open, so between sessions the
  // store keeps nothing open: its folder can be removed while a program that uses it runs.
  images_.clear();
  lock_.Close();
  disks_.Close();
  folder_.Close();
#endif
  mutex_.unlock();
  return saved;
}

bool StateStore::Reload(std::string& error) {
  const std::uint64_t stamp = lock_.ReadStamp();
  if (loaded_ && stamp == stamp_) return true;
  images_.clear();
  const std::string path = folder_.PathOf(kStateFile);
  std::string text;
  const ReadStatus read = folder_.ReadFile(kStateFile, kMaxStateBytes, text);
  std::string damage;
  if (read == ReadStatus::Unreadable) {
    loaded_ = false;
    error = "cannot read the emulator state " + path;
    return false;
  }
  if (read == ReadStatus::Missing) {
    state_ = EmulatorState{};
  } else if (read == ReadStatus::TooLarge) {
    damage = "larger than " + std::to_string(kMaxStateBytes >> 20) + " MiB";
  } else {
    try {
      state_ = StateFromJson(nlohmann::json::parse(text));
    } catch (const std::exception& e) {  // StateFormatError, or JSON that does not parse
      damage = e.what();
    }
  }
  if (!damage.empty()) {
    if (!resetting_) {
      loaded_ = false;
      error = "the emulator state " + path + " is damaged (" + damage + "); run duomark-emu init to start afresh";
      return false;
    }
    state_ = EmulatorState{};
  }
  loaded_ = true;
  stamp_ = stamp;
  return true;
}

bool StateStore::Save(std::string& error) {
  folder_.Remove(kStateTemp);  // left by a save that died half way; the lock is ours
  if (!folder_.WriteNewFile(kStateTemp, ToJson(state_).dump(1) + '\n', error)) return false;
  if (!folder_.Rename(kStateTemp, kStateFile, error)) return false;
  stamp_ = platform::RandomStamp();
  lock_.WriteStamp(stamp_);
  return true;
}

void StateStore::Clear() {
  images_.clear();
  disks_.Close();
  folder_.RemoveAll(kDisksFolder);
  state_ = EmulatorState{};
  dirty_ = true;
}

std::string StateStore::LocksFolder(std::string& error) {
  std::string why;
  const FolderHandle locks = folder_.OpenFolder(kLocksFolder, true, why);
  if (!locks.IsOpen()) {
    error = why.empty() ? "cannot open " + folder_.PathOf(kLocksFolder) : why;
    return {};
  }
  return locks.Path();
}

std::string StateStore::ImagePath(const EmulatedDisk& disk) const {
  return dir_ + "/" + kDisksFolder + "/" + disk.image;
}

bool StateStore::CreateImage(EmulatedDisk& disk, std::string& error) {
  if (!disks_.IsOpen()) {
    std::string why;
    disks_ = folder_.OpenFolder(kDisksFolder, /*create=*/true, why);
    if (!disks_.IsOpen()) {
      error = why.empty() ? "cannot create the folder " + folder_.PathOf(kDisksFolder) : Refusal(why);
      return false;
    }
  }
  // A state written by hand may count its disks from 1 again: a name that an existing
  // disk uses is passed over, so no disk's image is ever replaced.
  const auto inUse = [&](const std::string& name) {
    for (const auto& e : state_.enclosures) {
      for (const auto& d : e.disks) {
        if (d && d->image == name) return true;
      }
    }
    return false;
  };
  do {
    disk.image = "disk-" + std::to_string(state_.nextDiskId++) + ".img";
  } while (inUse(disk.image));
  dirty_ = true;
  platform::SparseFile file;
  // A stale image of an earlier state under the same name starts over empty.
  platform::SparseFile::Remove(disks_, disk.image);
  if (!file.Open(disks_, disk.image, true) || !file.Resize(disk.sectors * 512)) {
    error = "cannot create the disk image " + ImagePath(disk) + " of " + std::to_string(disk.sectors) + " sectors";
    file.Close();
    platform::SparseFile::Remove(disks_, disk.image);
    return false;
  }
  return true;
}

void StateStore::RemoveImage(const EmulatedDisk& disk) {
  images_.erase(disk.image);
  if (disks_.IsOpen()) platform::SparseFile::Remove(disks_, disk.image);
}

platform::SparseFile* StateStore::Image(const EmulatedDisk& disk) {
  auto it = images_.find(disk.image);
  if (it != images_.end()) return it->second.get();
  if (!disks_.IsOpen()) return nullptr;
  if (images_.size() >= kOpenImageLimit) images_.clear();
  auto file = std::make_unique<platform::SparseFile>();
  if (!file->Open(disks_, disk.image, false)) return nullptr;
  return images_.emplace(disk.image, std::move(file)).first->second.get();
}

}  // namespace duomark::emu
