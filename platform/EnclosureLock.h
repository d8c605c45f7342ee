// One writer at a time per enclosure, across every process of every user that can reach
// it: the window, `duomark` and `duomark watch` alike. The lock is a file lock, so a
// holder that crashes releases it with its process. Its file lies where the enclosure
// belongs, never where a process's environment points (XDG_RUNTIME_DIR, TMPDIR and a
// service's private /tmp differ between the programs that must meet):
//  - enclosures that are one user's files (the stand-in library's) in a folder of that
//    user's own beside them, which the library names;
//  - the machine's enclosures in the machine-wide folder, which only those who may
//    change them can enter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace duomark::platform {

// A folder of enclosure locks, and whom it is shared with.
struct LockFolder {
  enum class Kind {
    // A folder of this user's own: no link, nobody else may write to it. Its lock
    // files are the user's, mode 0600.
    Private,
    // The machine's (MachineLockFolder): root's, mode 3770, and its group is who may
    // change enclosures. Lock files take the folder's group and are made 0660.
    Machine,
  };
  Kind kind = Kind::Machine;
  std::string path;
};

// The machine-wide folder: /run/lock/tarnwick-duomark, which the package makes through
// systemd-tmpfiles; on Windows %ProgramData%\tarnwick-duomark\locks, made on first use
// for SYSTEM and the Administrators.
LockFolder MachineLockFolder();

// Empty when the folder may hold enclosure locks; otherwise what is wrong with it and
// what fixes it.
std::string UnusableLockFolder(const LockFolder& folder);

class EnclosureLock {
 public:
  ~EnclosureLock();
  EnclosureLock(const EnclosureLock&) = delete;
  EnclosureLock& operator=(const EnclosureLock&) = delete;

  // Called once when the lock is held by another, before the wait, with who holds it.
  using Waiting = std::function<void(const std::string& holder)>;

  // Takes the lock of the enclosure with this key in `folder`, waiting at most waitMs.
  // The holder is recorded as "<program> (pid N)" for whoever waits next. Null when the
  // wait ran out (`holder` then says who holds it) or the lock cannot be had at all
  // (`error` says why and what fixes it).
  static std::unique_ptr<EnclosureLock> Acquire(const LockFolder& folder, const std::string& key,
                                                const std::string& program, std::int64_t waitMs, std::string& holder,
                                                std::string& error, const Waiting& waiting = {});

 private:
  EnclosureLock() = default;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace duomark::platform
