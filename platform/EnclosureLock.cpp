#include "platform/EnclosureLock.h"

#include <chrono>
#include <cstdio>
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
  std::string why;
  const std::string folder = PrivateRuntimeFolder(&why);
  if (folder.empty()) {
    error = "no folder for the enclosure locks: " + why;
    return nullptr;
  }
  const std::string path = folder + "\\" + FileNameFor(key);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot open the lock " + path;
    return nullptr;
  }
  const auto readHolder = [&] {
    char text[256] = {};
    DWORD read = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    holder = FirstLine(std::string(text, read));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  const auto noteDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNoteWaitMs);
  bool told = false;
  for (;;) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) break;
    if (!told && waiting) {
      // A holder writes its note just after it took the lock: give it a moment.
      readHolder();
      if (!holder.empty() || std::chrono::steady_clock::now() >= noteDue) {
        waiting(holder);
        told = true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      readHolder();
      CloseHandle(file);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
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
  std::string why;
  const std::string folder = PrivateRuntimeFolder(&why);
  if (folder.empty()) {
    error = "no folder for the enclosure locks: " + why;
    return nullptr;
  }
  const std::string path = folder + "/" + FileNameFor(key);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open the lock " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const auto readHolder = [&] {
    char text[256] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    holder = FirstLine(std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  const auto noteDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(kNoteWaitMs);
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = "cannot take the lock " + path + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (!told && waiting) {
      // A holder writes its note just after it took the lock: give it a moment.
      readHolder();
      if (!holder.empty() || std::chrono::steady_clock::now() >= noteDue) {
        waiting(holder);
        told = true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      readHolder();
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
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
