// One writer at a time per enclosure, across every process of the user: the window,
// `duomark` and `duomark watch` alike. The lock is a file lock in the user's private
// runtime folder, so a holder that crashes releases it with its process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace duomark::platform {

class EnclosureLock {
 public:
  ~EnclosureLock();
  EnclosureLock(const EnclosureLock&) = delete;
  EnclosureLock& operator=(const EnclosureLock&) = delete;

  // Called once when the lock is held by another, before the wait, with who holds it.
  using Waiting = std::function<void(const std::string& holder)>;

  // Takes the lock of the enclosure with this key, waiting at most waitMs. The holder
  // is recorded as "<program> (pid N)" for whoever waits next. Null when the wait ran out
  // (`holder` then says who holds it) or the lock cannot be had at all (`error`).
  static std::unique_ptr<EnclosureLock> Acquire(const std::string& key, const std::string& program,
                                                std::int64_t waitMs, std::string& holder, std::string& error,
                                                const Waiting& waiting = {});

 private:
  EnclosureLock() = default;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace duomark::platform
