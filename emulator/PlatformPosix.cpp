/*
 * Implements Platform.h's LockFile and SparseFile over POSIX file descriptors, plus LocalTime and
 * ProcessId. Every read and write goes through PreadAll or PwriteAll at an explicit offset, so the
 * descriptor's shared file position never matters. LockFile takes a whole-file flock and keeps its
 * change stamp in the first 8 bytes, in host byte order. SparseFile finds data with
 * SEEK_DATA/SEEK_HOLE and zeroes by punching holes, falling back to ZeroByWriting where these are
 * unavailable.
 */
#include "emulator/Platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace duomark::emu::platform {

namespace {

bool PreadAll(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    // pread may transfer fewer bytes than asked; the loop carries on from where it stopped.
    ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // past the end of the file: the rest reads as zeros
      std::fill(out, out + length, 0);
      return true;
    }
    out += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PwriteAll(int fd, std::uint64_t offset, const void* buffer, std::size_t length) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (length > 0) {
    // pwrite may also write only part of the buffer; the rest goes in the next pass.
    ssize_t n = ::pwrite(fd, in, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LockFile::~LockFile() { Close(); }

bool LockFile::Open(const FolderHandle& folder, const std::string& name) {
  Close();
  // ExistingOrNew lets every process open the same file, whichever of them comes first.
  fd_ = static_cast<int>(folder.OpenFile(name, FileOpen::ExistingOrNew));
  return fd_ >= 0;
}

void LockFile::Close() {
  // Resetting to -1 makes a second Close, or the destructor after Close, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LockFile::Lock() {
  // A lock wait interrupted by a signal is retried; any other error returns false with no lock
  // held.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void LockFile::Unlock() { ::flock(fd_, LOCK_UN); }

std::uint64_t LockFile::ReadStamp() const {
  std::uint64_t stamp = 0;
  // A new, empty lock file reads as zeros past its end, so its stamp is 0, the same as a failed
  // read. RandomStamp never yields 0.
  if (!PreadAll(fd_, 0, &stamp, sizeof stamp)) return 0;
  return stamp;
}

void LockFile::WriteStamp(std::uint64_t stamp) { PwriteAll(fd_, 0, &stamp, sizeof stamp); }

SparseFile::~SparseFile() { Close(); }

bool SparseFile::Open(const FolderHandle& folder, const std::string& name, bool create) {
  Close();
  // A new image never replaces anything, and no image is opened through a link.
  fd_ = static_cast<int>(folder.OpenFile(name, create ? FileOpen::New : FileOpen::Existing));
  return fd_ >= 0;
}

void SparseFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Growing the file leaves a hole that reads as zeros; shrinking it drops the data beyond the new
// size.
bool SparseFile::Resize(std::uint64_t bytes) { return ::ftruncate(fd_, static_cast<off_t>(bytes)) == 0; }

bool SparseFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  return PreadAll(fd_, offset, buffer, length);
}

bool SparseFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) {
  return PwriteAll(fd_, offset, buffer, length);
}

bool SparseFile::NextData(std::uint64_t from, std::uint64_t end, std::uint64_t& dataStart,
                          std::uint64_t& dataEnd) const {
  // An empty or inverted range holds no data.
  if (from >= end) return false;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  off_t data = ::lseek(fd_, static_cast<off_t>(from), SEEK_DATA);
  if (data < 0) {
    // Any other failure, such as a file system without SEEK_DATA, counts the whole range as data.
    if (errno == ENXIO) return false;  // only a hole remains
    dataStart = from;
    dataEnd = end;
    return true;
  }
  if (static_cast<std::uint64_t>(data) >= end) return false;
  // This lseek moves the file position, which pread and pwrite ignore.
  off_t hole = ::lseek(fd_, data, SEEK_HOLE);
  dataStart = static_cast<std::uint64_t>(data);
  // The result is clamped to end. For example, from 0 with end 4096, data at 1024 and a hole at
  // 8192 gives [1024, 4096).
  dataEnd = hole < 0 ? end : std::min<std::uint64_t>(end, static_cast<std::uint64_t>(hole));
  return true;
#else
  // Without hole seeking, ZeroByWriting reads the whole range and writes only where it finds
  // non-zero bytes.
  dataStart = from;
  dataEnd = end;
  return true;
#endif
}

bool SparseFile::Zero(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return true;
#if defined(FALLOC_FL_PUNCH_HOLE) && defined(FALLOC_FL_KEEP_SIZE)
  // KEEP_SIZE stops a punch that reaches the end of the file from shrinking it.
  if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(length)) == 0) {
    return true;
  }
#endif
  return ZeroByWriting(offset, length);
}

bool SparseFile::Sync() { return ::fdatasync(fd_) == 0; }

void SparseFile::Remove(const FolderHandle& folder, const std::string& name) { folder.Remove(name); }

std::tm LocalTime(std::int64_t msSinceEpoch) {
  // Milliseconds are dropped by integer division: 1999 ms gives second 1.
  std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
  std::tm result{};
  ::localtime_r(&seconds, &result);
  return result;
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace duomark::emu::platform
