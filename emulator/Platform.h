// The few operating-system services the emulator needs: an inter-process lock,
// sparse image files, local time and a short sleep. Everything else in the
// emulator is portable C++; a Windows build supplies its own Platform*.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "emulator/PrivateFolder.h"

namespace duomark::emu::platform {

// An exclusive advisory lock on one file, shared by every process using the
// state folder. The file also carries an 8-byte change stamp, so a process can
// tell with one small read whether another one has saved the state since.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens the file `name` of `folder`, or makes it private to the user; never through a link.
  bool Open(const FolderHandle& folder, const std::string& name);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool Lock();  // blocks until held
  void Unlock();
  std::uint64_t ReadStamp() const;
  void WriteStamp(std::uint64_t stamp);

 private:
  int fd_ = -1;
};

// A disk image. Reads beyond the end give zeros; holes cost no disk space.
class SparseFile {
 public:
  SparseFile() = default;
  ~SparseFile();
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  // The image `name` in `folder`. create: a new file only this user may read, failing
  // when anything is there. Never opens through a link.
  bool Open(const FolderHandle& folder, const std::string& name, bool create);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool Resize(std::uint64_t bytes);
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const;
  bool WriteAt(std::uint64_t offset, const void* buffer, std::size_t length);
  // The first stretch of data within [from, end): false when there is none.
  // Where the file system cannot tell holes, the whole range counts as data.
  bool NextData(std::uint64_t from, std::uint64_t end, std::uint64_t& dataStart,
                std::uint64_t& dataEnd) const;
  // Makes [offset, offset + length) read as zeros, freeing the space where possible.
  bool Zero(std::uint64_t offset, std::uint64_t length);
  bool Sync();

  // Removes an image and whatever the emulator keeps beside it; a missing one is fine.
  static void Remove(const FolderHandle& folder, const std::string& name);

 private:
  bool ZeroByWriting(std::uint64_t offset, std::uint64_t length);

  int fd_ = -1;
#ifdef _WIN32
  // Where the file system keeps no allocation map (FAT; Wine answers no such query),
  // the emulator keeps its own beside the image; no name when the system's serves.
  FolderHandle mapFolder_;
  std::string mapName_;
#endif
};

std::int64_t SystemNowMs();
std::tm LocalTime(std::int64_t msSinceEpoch);
void SleepMicroseconds(std::int64_t microseconds);
// Returns at `deadline` and as close after it as the system allows.
void SleepUntil(std::chrono::steady_clock::time_point deadline);
// A value that differs between processes and calls, for change stamps.
std::uint64_t RandomStamp();
std::uint64_t ProcessId();

}  // namespace duomark::emu::platform
