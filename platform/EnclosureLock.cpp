#include "platform/EnclosureLock.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/RuntimeFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace duomark::platform {

namespace {

constexpr std::int64_t kRetryMs = 50;
// How long a waiter gives a new holder to write its note before it says who waits.
constexpr std::int64_t kNoteWaitMs = 300;

// The note's first line: what a holder wrote, without what a longer earlier note left.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Enclosure keys hold any bytes; a file name holds their hex.
std::string FileNameFor(const std::string& key) {
  static const char kHex[] = "0123456789abcdef";
  std::string name = "enclosure-";
  for (const unsigned char c : key) {
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
  return name + ".lock";
}

std::string HolderText(const std::string& program) {
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const long pid = static_cast<long>(::getpid());
#endif
  return program + " (pid " + std::to_string(pid) + ")";
}

// The lock file's path in the private runtime folder; empty with `error` when there is
// no such folder.
std::string LockPath(const std::string& key, std::string& error) {
  std::string why;
  const std::string folder = PrivateRuntimeFolder(&why);
  if (folder.empty()) {
    error = "no folder for the enclosure locks: " + why;
    return {};
  }
#ifdef _WIN32
  return folder + "\\" + FileNameFor(key);
#else
  return folder + "/" + FileNameFor(key);
#endif
}

enum class Attempt { Taken, Held, Failed };

// Tries `take` until it takes the lock, fails, or `waitMs` have passed. `readNote` gives
// the holder's note; `waiting` hears it once, as soon as the note is there (or a moment
// has passed without one), and `holder` keeps the last one read.
Attempt WaitForTurn(const std::function<Attempt()>& take, const std::function<std::string()>& readNote,
                    std::int64_t waitMs, std::string& holder, const EnclosureLock::Waiting& waiting) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  const auto noteDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNoteWaitMs);
  bool told = false;
  for (;;) {
    const Attempt attempt = take();
    if (attempt != Attempt::Held) return attempt;
    if (!told && waiting) {
      // A holder writes its note just after it took the lock: give it a moment.
      holder = readNote();
      if (!holder.empty() || std::chrono::steady_clock::now() >= noteDue) {
        waiting(holder);
        told = true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      holder = readNote();
      return Attempt::Held;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

}  // namespace

#ifdef _WIN32
// The lock is a byte range far past the file's end, so that the holder's name at its
// start stays readable by whoever waits.
constexpr DWORD kLockOffsetHigh = 1;

EnclosureLock::~EnclosureLock() {
  if (handle_ != nullptr) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle_, 0, 1, 0, &where);
    CloseHandle(handle_);
  }
}

std::unique_ptr<EnclosureLock> EnclosureLock::Acquire(const std::string& key, const std::string& program,
                                                      std::int64_t waitMs, std::string& holder, std::string& error,
                                                      const Waiting& waiting) {
  const std::string path = LockPath(key, error);
  if (path.empty()) return nullptr;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open the lock " + path;
    return nullptr;
  }
  const auto take = [&] {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) ? Attempt::Taken
                                                                                                  : Attempt::Held;
  };
  const auto readNote = [&] {
    char text[256] = {};
    DWORD read = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    return FirstLine(std::string(text, read));
  };
  if (WaitForTurn(take, readNote, waitMs, holder, waiting) != Attempt::Taken) {
    CloseHandle(file);
    return nullptr;
  }
  const std::string text = HolderText(program) + "\n";
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  SetEndOfFile(file);
  std::unique_ptr<EnclosureLock> lock(new EnclosureLock);
  lock->handle_ = file;
  return lock;
}
#else
EnclosureLock::~EnclosureLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

std::unique_ptr<EnclosureLock> EnclosureLock::Acquire(const std::string& key, const std::string& program,
                                                      std::int64_t waitMs, std::string& holder, std::string& error,
                                                      const Waiting& waiting) {
  const std::string path = LockPath(key, error);
  if (path.empty()) return nullptr;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open the lock " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const auto take = [&] {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::Taken;
    if (errno == EWOULDBLOCK || errno == EINTR) return Attempt::Held;
    error = "cannot take the lock " + path + ": " + std::strerror(errno);
    return Attempt::Failed;
  };
  const auto readNote = [&] {
    char text[256] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    return FirstLine(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
  };
  if (WaitForTurn(take, readNote, waitMs, holder, waiting) != Attempt::Taken) {
    ::close(fd);
    return nullptr;
  }
  const std::string text = HolderText(program) + "\n";
  // The note first, then the length: a waiter never reads an empty file, only this note
  // or, for an instant, the last holder's.
  if (::pwrite(fd, text.data(), text.size(), 0) < 0 || ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
    // The lock holds without its note; a waiter is told less, nothing else changes.
  }
  std::unique_ptr<EnclosureLock> lock(new EnclosureLock);
  lock->fd_ = fd;
  return lock;
}
#endif

}  // namespace duomark::platform
