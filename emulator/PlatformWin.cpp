#include "emulator/Platform.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "emulator/ExtentMap.h"
#include "emulator/PrivateFolder.h"

namespace duomark::emu::platform {

namespace {

// The handles are kept in the int members as the POSIX build keeps descriptors.
HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
int AsInt(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

bool ReadAll(HANDLE h, std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    OVERLAPPED o = At(offset);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h, out, chunk, &got, &o)) {
      if (GetLastError() != ERROR_HANDLE_EOF) return false;
      got = 0;
    }
    if (got == 0) {  // past the end of the file: the rest reads as zeros
      std::fill(out, out + length, 0);
      return true;
    }
    out += got;
    offset += got;
    length -= got;
  }
  return true;
}

bool WriteAll(HANDLE h, std::uint64_t offset, const void* buffer, std::size_t length) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (length > 0) {
    OVERLAPPED o = At(offset);
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, in, chunk, &put, &o) || put == 0) return false;
    in += put;
    offset += put;
    length -= put;
  }
  return true;
}

// Where the file system keeps no allocation map the emulator keeps its own beside
// the image, so a rebuild there never writes a disk's worth of zeros.
constexpr const char* kMapSuffix = ".extents";

// Nullopt when there is no map (an image made before it) or it is damaged: then all
// of the image counts as data.
std::optional<ExtentMap> LoadExtents(const FolderHandle& folder, const std::string& name) {
  std::string text;
  if (folder.ReadFile(name, SIZE_MAX, text) != ReadStatus::Read) return std::nullopt;
  return ExtentMap::FromText(text);
}

// Written aside and moved into place, so a crash leaves the old map or the new one.
bool SaveExtents(const FolderHandle& folder, const std::string& name, const ExtentMap& extents) {
  const std::string aside = name + ".new";
  folder.Remove(aside);  // left by a save that died half way
  std::string ignored;
  return folder.WriteNewFile(aside, extents.ToText(), ignored) && folder.Rename(aside, name, ignored);
}

// True when the file system can list a file's allocated ranges.
bool HasAllocationMap(HANDLE h) {
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.Length.QuadPart = 1;
  FILE_ALLOCATED_RANGE_BUFFER range{};
  DWORD returned = 0;
  return DeviceIoControl(h, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &range, sizeof range, &returned,
                         nullptr) != 0 ||
         GetLastError() == ERROR_MORE_DATA;
}

// The lock covers one byte far past the stamp, so the stamp stays readable.
constexpr DWORD kLockOffsetHigh = 1;

}  // namespace

LockFile::~LockFile() { Close(); }

bool LockFile::Open(const FolderHandle& folder, const std::string& name) {
  Close();
  const std::intptr_t h = folder.OpenFile(name, FileOpen::ExistingOrNew);
  if (h == -1) return false;
  fd_ = static_cast<int>(h);
  return true;
}

void LockFile::Close() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
  fd_ = -1;
}

bool LockFile::Lock() {
  OVERLAPPED o{};
  o.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(AsHandle(fd_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o) != 0;
}

void LockFile::Unlock() {
  OVERLAPPED o{};
  o.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(AsHandle(fd_), 0, 1, 0, &o);
}

std::uint64_t LockFile::ReadStamp() const {
  std::uint64_t stamp = 0;
  if (!ReadAll(AsHandle(fd_), 0, &stamp, sizeof stamp)) return 0;
  return stamp;
}

void LockFile::WriteStamp(std::uint64_t stamp) { WriteAll(AsHandle(fd_), 0, &stamp, sizeof stamp); }

SparseFile::~SparseFile() { Close(); }

bool SparseFile::Open(const FolderHandle& folder, const std::string& name, bool create) {
  Close();
  // A new image never replaces anything: it is made only where nothing is.
  const std::intptr_t opened = folder.OpenFile(name, create ? FileOpen::New : FileOpen::Existing);
  if (opened == -1) return false;
  HANDLE h = AsHandle(static_cast<int>(opened));
  if (create) {
    DWORD ignored = 0;
    // Where the file system has no sparse files the image simply takes its space.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  }
  fd_ = AsInt(h);
  mapName_.clear();
  mapFolder_.Close();
  if (!HasAllocationMap(h)) {
    mapFolder_ = folder.Duplicate();
    mapName_ = name + kMapSuffix;
    LARGE_INTEGER size{};
    // A new image is all hole; a map left by an earlier image of that name is not its own.
    if (create && GetFileSizeEx(h, &size) && size.QuadPart == 0) SaveExtents(mapFolder_, mapName_, ExtentMap{});
  }
  return true;
}

void SparseFile::Close() {
  if (fd_ >= 0) CloseHandle(AsHandle(fd_));
  fd_ = -1;
  mapName_.clear();
  mapFolder_.Close();
}

bool SparseFile::Resize(std::uint64_t bytes) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(bytes);
  return SetFileInformationByHandle(AsHandle(fd_), FileEndOfFileInfo, &info, sizeof info) != 0;
}

bool SparseFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  return ReadAll(AsHandle(fd_), offset, buffer, length);
}

bool SparseFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) {
  if (!WriteAll(AsHandle(fd_), offset, buffer, length)) return false;
  if (mapName_.empty() || length == 0) return true;
  std::optional<ExtentMap> extents = LoadExtents(mapFolder_, mapName_);
  if (!extents) return true;  // no map: everything counts as data anyway
  extents->Add(offset, offset + length);
  return SaveExtents(mapFolder_, mapName_, *extents);
}

bool SparseFile::NextData(std::uint64_t from, std::uint64_t end, std::uint64_t& dataStart,
                          std::uint64_t& dataEnd) const {
  if (from >= end) return false;
  if (!mapName_.empty()) {
    const std::optional<ExtentMap> extents = LoadExtents(mapFolder_, mapName_);
    if (!extents) {
      dataStart = from;
      dataEnd = end;
      return true;
    }
    return extents->NextData(from, end, dataStart, dataEnd);
  }
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = static_cast<LONGLONG>(from);
  query.Length.QuadPart = static_cast<LONGLONG>(end - from);
  FILE_ALLOCATED_RANGE_BUFFER range{};
  DWORD returned = 0;
  if (!DeviceIoControl(AsHandle(fd_), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &range, sizeof range,
                       &returned, nullptr) &&
      GetLastError() != ERROR_MORE_DATA) {
    dataStart = from;  // no allocation map: everything counts as data
    dataEnd = end;
    return true;
  }
  if (returned < sizeof range) return false;
  dataStart = std::max<std::uint64_t>(from, static_cast<std::uint64_t>(range.FileOffset.QuadPart));
  dataEnd = std::min<std::uint64_t>(end, static_cast<std::uint64_t>(range.FileOffset.QuadPart + range.Length.QuadPart));
  return dataStart < dataEnd;
}

bool SparseFile::Zero(std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return true;
  FILE_ZERO_DATA_INFORMATION zero{};
  zero.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
  zero.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(offset + length);
  DWORD ignored = 0;
  if (mapName_.empty() &&
      DeviceIoControl(AsHandle(fd_), FSCTL_SET_ZERO_DATA, &zero, sizeof zero, nullptr, 0, &ignored, nullptr)) {
    return true;
  }
  if (!ZeroByWriting(offset, length)) return false;
  if (mapName_.empty()) return true;
  std::optional<ExtentMap> extents = LoadExtents(mapFolder_, mapName_);
  if (!extents) return true;
  extents->Remove(offset, offset + length);
  return SaveExtents(mapFolder_, mapName_, *extents);
}

bool SparseFile::Sync() { return FlushFileBuffers(AsHandle(fd_)) != 0; }

void SparseFile::Remove(const FolderHandle& folder, const std::string& name) {
  folder.Remove(name);
  folder.Remove(name + kMapSuffix);
}

std::tm LocalTime(std::int64_t msSinceEpoch) {
  std::time_t seconds = static_cast<std::time_t>(msSinceEpoch / 1000);
  std::tm result{};
  localtime_s(&result, &seconds);
  return result;
}

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

}  // namespace duomark::emu::platform
