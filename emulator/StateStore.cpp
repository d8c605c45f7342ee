#include "emulator/StateStore.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "emulator/DemoSet.h"
#include "emulator/PrivateFolder.h"

namespace duomark::emu {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "state.json";
constexpr const char* kLockFile = "state.lock";
constexpr const char* kDisksFolder = "disks";
constexpr std::size_t kOpenImageLimit = 64;
constexpr const char* kEventsFolder = "events";

// A folder that holds nothing but the listeners' events/ was made by a program that
// listened before anything used the emulator: it is as new as a missing one. An empty
// folder was made on purpose and starts empty.
bool OnlyListenersIn(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  bool listeners = false;
  for (const auto& entry : it) {
    if (entry.path().filename() != kEventsFolder) return false;
    listeners = true;
  }
  return listeners;
}

}  // namespace

StateStore::StateStore(std::string dir, Clock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {}

StateStore::~StateStore() = default;

std::int64_t StateStore::Now() const {
  if (clock_) return clock_();
  if (const auto text = ReadPlainFile(dir_ + "/" + kFakeClockFile)) {
    std::int64_t ms = 0;
    const char* end = text->data() + text->size();
    if (std::from_chars(text->data(), end, ms).ec == std::errc()) return ms;
  }
  return platform::SystemNowMs();
}

bool StateStore::CreateFolder(WhenMissing whenMissing, std::string& error) {
  std::error_code ec;
  const fs::path target(dir_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // Build the first state aside and move it in whole, so a second process never
  // sees a folder without its state.
  const std::string staging = dir_ + ".new-" + std::to_string(platform::RandomStamp());
  {
    StateStore fresh(staging, clock_ ? clock_ : Clock([this] { return Now(); }));
    if (!MakePrivateFolder(staging)) {
      error = "cannot create the emulator folder " + dir_;
      return false;
    }
    if (!fresh.Lock(WhenMissing::CreateEmpty, error)) return false;
    std::vector<DiskEvent> nobodyListensYet;
    if (whenMissing == WhenMissing::CreateDemo) BuildDemoSet(fresh, nobodyListensYet);
    fresh.Changed();
    if (!fresh.Unlock(&error)) {
      fs::remove_all(staging, ec);
      return false;
    }
  }
  fs::rename(staging, target, ec);
  if (ec) {
    fs::remove_all(staging, ec);  // someone else created the folder first
    if (!fs::is_directory(target)) {
      error = "cannot create the emulator folder " + dir_;
      return false;
    }
  }
  return true;
}

bool StateStore::Lock(WhenMissing whenMissing, std::string& error) {
  mutex_.lock();
  if (dir_.empty()) {
    error = "no emulator folder: set DUOMARK_EMU_DIR or HOME";
    mutex_.unlock();
    return false;
  }
  const std::string lockPath = dir_ + "/" + kLockFile;
  std::error_code ec;
  bool adoptListenersFolder = false;
  if (!fs::exists(lockPath, ec)) {
    lock_.Close();
    loaded_ = false;
    // Without its lock file a folder is either new or being removed: leave it be.
    const bool missing = !fs::exists(dir_, ec);
    if (whenMissing == WhenMissing::Fail) {
      error = "there is no emulator folder " + dir_;
      mutex_.unlock();
      return false;
    }
    if (missing && !CreateFolder(whenMissing, error)) {
      mutex_.unlock();
      return false;
    }
    adoptListenersFolder = !missing && whenMissing == WhenMissing::CreateDemo && OnlyListenersIn(dir_);
  }
  // Checked before anything is opened or made in it, at every lock: whoever else may
  // write here could aim the images and the lock file at any file of this user's.
  if (std::string why = UnsafeStateFolder(dir_); !why.empty()) {
    lock_.Close();
    loaded_ = false;
    error = "refusing the emulator folder: " + why + "; nothing was changed";
    mutex_.unlock();
    return false;
  }
  if (!lock_.IsOpen() && !lock_.Open(lockPath)) {
    error = "cannot open " + lockPath + ": " + std::strerror(errno);
    mutex_.unlock();
    return false;
  }
  if (!lock_.Lock()) {
    error = "cannot lock " + lockPath;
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
  if (adoptListenersFolder && state_.enclosures.empty() && !fs::exists(dir_ + "/" + kStateFile, ec)) {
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
  // Windows cannot remove a file that is open, so between sessions the store keeps
  // nothing open: its folder can be removed while a program that uses it runs.
  images_.clear();
  lock_.Close();
#endif
  mutex_.unlock();
  return saved;
}

bool StateStore::Reload(std::string& error) {
  const std::uint64_t stamp = lock_.ReadStamp();
  if (loaded_ && stamp == stamp_) return true;
  images_.clear();
  bool missing = false;
  const std::optional<std::string> text = ReadPlainFile(dir_ + "/" + kStateFile, &missing);
  if (!text && !missing) {
    loaded_ = false;
    error = "cannot read the emulator state " + dir_ + "/" + kStateFile;
    return false;
  }
  if (!text) {
    state_ = EmulatorState{};
  } else {
    try {
      state_ = StateFromJson(nlohmann::json::parse(*text));
    } catch (const std::exception& e) {
      if (resetting_) {
        state_ = EmulatorState{};
        loaded_ = true;
        stamp_ = stamp;
        return true;
      }
      loaded_ = false;
      error = "the emulator state " + dir_ + "/" + kStateFile + " is damaged (" + e.what() +
              "); run duomark-emu init to start afresh";
      return false;
    }
  }
  loaded_ = true;
  stamp_ = stamp;
  return true;
}

bool StateStore::Save(std::string& error) {
  const std::string path = dir_ + "/" + kStateFile;
  const std::string temp = path + ".tmp";
  std::error_code ec;
  fs::remove(temp, ec);  // left by a save that died half way; the lock is ours
  if (!WriteNewPrivateFile(temp, ToJson(state_).dump(1) + '\n', error)) return false;
  fs::rename(temp, path, ec);
  if (ec) {
    error = "cannot replace " + path + ": " + ec.message();
    return false;
  }
  stamp_ = platform::RandomStamp();
  lock_.WriteStamp(stamp_);
  return true;
}

void StateStore::Clear() {
  std::error_code ec;
  images_.clear();
  fs::remove_all(dir_ + "/" + kDisksFolder, ec);
  state_ = EmulatorState{};
  dirty_ = true;
}

std::string StateStore::ImagePath(const EmulatedDisk& disk) const {
  return dir_ + "/" + kDisksFolder + "/" + disk.image;
}

bool StateStore::CreateImage(EmulatedDisk& disk, std::string& error) {
  if (!MakePrivateFolder(dir_ + "/" + kDisksFolder)) {
    error = "cannot create the folder " + dir_ + "/" + kDisksFolder;
    return false;
  }
  disk.image = "disk-" + std::to_string(state_.nextDiskId++) + ".img";
  dirty_ = true;
  const std::string path = ImagePath(disk);
  platform::SparseFile file;
  // A stale image of an earlier state under the same name starts over empty.
  platform::SparseFile::Remove(path);
  if (!file.Open(path, true) || !file.Resize(disk.sectors * 512)) {
    error = "cannot create the disk image " + path + " of " + std::to_string(disk.sectors) + " sectors";
    file.Close();
    platform::SparseFile::Remove(path);
    return false;
  }
  return true;
}

void StateStore::RemoveImage(const EmulatedDisk& disk) {
  images_.erase(disk.image);
  platform::SparseFile::Remove(ImagePath(disk));
}

platform::SparseFile* StateStore::Image(const EmulatedDisk& disk) {
  auto it = images_.find(disk.image);
  if (it != images_.end()) return it->second.get();
  if (images_.size() >= kOpenImageLimit) images_.clear();
  auto file = std::make_unique<platform::SparseFile>();
  if (!file->Open(ImagePath(disk), false)) return nullptr;
  return images_.emplace(disk.image, std::move(file)).first->second.get();
}

}  // namespace duomark::emu
