#include "emulator/PrivateFolder.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace duomark::emu {

namespace {

std::function<void(const std::string&)>& FolderCheckedHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// "dir/" names dir, but a trailing separator would make the system follow a link there.
// A root ("/", "C:\\") keeps its own.
std::string WithoutTrailingSeparators(std::string path) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  while (path.size() > 1 && separator(path.back()) && path[path.size() - 2] != ':') {
    path.pop_back();
  }
  return path;
}

}  // namespace

void SetFolderCheckedHook(std::function<void(const std::string& path)> hook) { FolderCheckedHook() = std::move(hook); }

FolderHandle::~FolderHandle() { Close(); }

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

std::string FolderHandle::PathOf(const std::string& name) const {
#ifdef _WIN32
  return path_ + "\\" + name;
#else
  return path_ + "/" + name;
#endif
}

bool FolderHandle::Remove(const std::string& name) const { return RemoveEntry(name, false); }

bool FolderHandle::RemoveAll(const std::string& name) const { return RemoveEntry(name, true); }

FolderHandle FolderHandle::OpenPrivate(const std::string& path, std::string& why) {
  why.clear();
  FolderHandle folder = OpenChecked(path, why);
  if (!folder.IsOpen()) return folder;
  if (FolderCheckedHook()) FolderCheckedHook()(path);
  return folder;
}

#ifdef _WIN32

namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t AsInt(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int wideLength = static_cast<int>(length);
  int n = WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wideLength, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders are held without FILE_SHARE_DELETE: while held, nobody can move them away.
constexpr ULONG kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;

// Opens `name` inside the folder `root`: the system's file calls take whole paths only, so
// this is the native call that takes a folder handle. Never through a link (a reparse
// point is opened itself, and refused by the callers). Sets the Win32 last error.
HANDLE OpenRelative(HANDLE root, const std::string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, NTSTATUS* status = nullptr) {
  std::wstring wide = Wide(name);
  UNICODE_STRING text;
  text.Buffer = wide.data();
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS result =
      NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                   options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (status != nullptr) *status = result;
  if (result < 0) {
    SetLastError(RtlNtStatusToDosError(result));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool IsLink(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return !GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// True when the owner is this user, or the Administrators group of which this user is
// a member (Windows makes that group the owner of what an elevated user creates). A
// question the system cannot answer counts as yes: the reparse check still holds.
bool OwnedByThisUser(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool ours = true;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      BOOL member = FALSE;
      ours = EqualSid(owner, user->User.Sid) ||
             (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && CheckTokenMembership(nullptr, owner, &member) &&
              member);
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return ours;
}

bool MarkForDeletion(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::string ErrorText(DWORD error) { return "error " + std::to_string(error); }

}  // namespace

FolderHandle FolderHandle::OpenChecked(const std::string& givenPath, std::string& why) {
  const std::string path = WithoutTrailingSeparators(givenPath);
  HANDLE h = CreateFileW(Wide(path).c_str(), kFolderAccess | SYNCHRONIZE, kShareFolder, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      why = path + " cannot be examined (" + ErrorText(error) + ")";
    }
    return {};
  }
  FolderHandle folder(AsInt(h), path);
  why = folder.UnsafeReason();
  if (!why.empty()) return {};
  return folder;
}

FolderHandle FolderHandle::OpenAny(const std::string& path) {
  HANDLE h = CreateFileW(Wide(WithoutTrailingSeparators(path)).c_str(), kFolderAccess | SYNCHRONIZE, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  return FolderHandle(AsInt(h), path);
}

void FolderHandle::Close() {
  if (IsOpen()) CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
}

std::string FolderHandle::UnsafeReason() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) {
    return path_ + " cannot be examined (" + ErrorText(GetLastError()) + ")";
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return path_ + " is a link, not a folder of the user's own";
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return path_ + " is not a folder";
  if (!OwnedByThisUser(AsHandle(handle_))) return path_ + " belongs to another user";
  return {};
}

FolderId FolderHandle::Id() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsOpen() || !GetFileInformationByHandle(AsHandle(handle_), &info)) return {};
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

FolderHandle FolderHandle::Duplicate() const {
  HANDLE copy = nullptr;
  if (!IsOpen() ||
      !DuplicateHandle(GetCurrentProcess(), AsHandle(handle_), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return FolderHandle(AsInt(copy), path_);
}

FolderHandle FolderHandle::OpenFolder(const std::string& name, bool create, std::string& why) const {
  why.clear();
  HANDLE h = OpenRelative(AsHandle(handle_), name, kFolderAccess, kShareFolder, create ? FILE_OPEN_IF : FILE_OPEN,
                          FILE_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_DIRECTORY) {
      why = PathOf(name) + " is not a folder";
    } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      why = PathOf(name) + " cannot be examined (" + ErrorText(error) + ")";
    }
    return {};
  }
  FolderHandle folder(AsInt(h), PathOf(name));
  why = folder.UnsafeReason();
  if (!why.empty()) return {};
  return folder;
}

bool FolderHandle::Exists(const std::string& name) const {
  HANDLE h = OpenRelative(AsHandle(handle_), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  CloseHandle(h);
  return true;
}

std::vector<std::string> FolderHandle::Names() const {
  std::vector<std::string> names;
  alignas(8) unsigned char buffer[16 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(AsHandle(handle_), kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::string name = Narrow(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != "." && name != "..") names.push_back(std::move(name));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  return names;
}

ReadStatus FolderHandle::ReadFile(const std::string& name, std::size_t limit, std::string& text) const {
  text.clear();
  HANDLE h = OpenRelative(AsHandle(handle_), name, GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                          : ReadStatus::Unreadable;
  }
  ReadStatus status = ReadStatus::Read;
  LARGE_INTEGER size{};
  if (IsLink(h) || !GetFileSizeEx(h, &size)) {
    status = ReadStatus::Unreadable;
  } else if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
    status = ReadStatus::TooLarge;
  } else {
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      text.append(chunk, got);
      if (text.size() > limit) {
        status = ReadStatus::TooLarge;
        break;
      }
    }
  }
  CloseHandle(h);
  if (status != ReadStatus::Read) text.clear();
  return status;
}

bool FolderHandle::WriteNewFile(const std::string& name, const std::string& contents, std::string& error) const {
  // FILE_CREATE fails on anything already there, a link included.
  HANDLE h = OpenRelative(AsHandle(handle_), name, GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot create " + PathOf(name) + " (" + ErrorText(GetLastError()) + ")";
    return false;
  }
  bool written = true;
  for (std::size_t done = 0; written && done < contents.size();) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 20));
    written = ::WriteFile(h, contents.data() + done, chunk, &put, nullptr) && put > 0;
    done += put;
  }
  if (!written) {
    error = "cannot write " + PathOf(name) + " (" + ErrorText(GetLastError()) + ")";
    MarkForDeletion(h);
  }
  if (!CloseHandle(h) && written) {
    written = false;
    error = "cannot write " + PathOf(name);
    Remove(name);
  }
  return written;
}

bool FolderHandle::Rename(const std::string& from, const std::string& to, std::string& error) const {
  HANDLE h = OpenRelative(AsHandle(handle_), from, DELETE, kShareAll, FILE_OPEN, 0);
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot move " + PathOf(from) + " (" + ErrorText(GetLastError()) + ")";
    return false;
  }
  // The new name is taken relative to the same folder handle.
  const std::wstring wide = Wide(to);
  std::string buffer(sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = AsHandle(handle_);
  info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()),
                                               static_cast<FILE_INFORMATION_CLASS>(10 /* FileRenameInformation */));
  CloseHandle(h);
  if (status < 0) {
    error = "cannot replace " + PathOf(to) + " (" + ErrorText(RtlNtStatusToDosError(status)) + ")";
    return false;
  }
  return true;
}

bool FolderHandle::RemoveEntry(const std::string& name, bool tree) const {
  HANDLE h = OpenRelative(AsHandle(handle_), name, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                          FILE_OPEN, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (tree && GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const FolderHandle inside(AsInt(h), PathOf(name));
    for (const std::string& entry : inside.Names()) inside.RemoveEntry(entry, true);
    return MarkForDeletion(h);  // gone once `inside` closes it
  }
  const bool removed = MarkForDeletion(h);
  CloseHandle(h);
  return removed;
}

std::string FolderHandle::PathThroughHandle(const std::string& name) const { return PathOf(name); }

std::intptr_t FolderHandle::OpenFile(const std::string& name, FileOpen how) const {
  const ULONG disposition = how == FileOpen::Existing ? FILE_OPEN : how == FileOpen::New ? FILE_CREATE : FILE_OPEN_IF;
  HANDLE h = OpenRelative(AsHandle(handle_), name, GENERIC_READ | GENERIC_WRITE, kShareAll, disposition,
                          FILE_NON_DIRECTORY_FILE);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (IsLink(h)) {
    CloseHandle(h);
    return -1;
  }
  return AsInt(h);
}

bool MakePrivateFolder(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

#else

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Why a folder could not be opened, told from what is there; the refusal is decided already.
std::string WhyNotOpened(int error, int at, const std::string& name, const std::string& shown) {
  if (error == ENOENT) return {};
  struct stat st{};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return shown + " is a symbolic link, not a folder of the user's own";
    if (!S_ISDIR(st.st_mode)) return shown + " is not a folder";
  }
  return shown + " cannot be examined: " + std::strerror(error);
}

}  // namespace

FolderHandle FolderHandle::OpenChecked(const std::string& givenPath, std::string& why) {
  const std::string path = WithoutTrailingSeparators(givenPath);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = WhyNotOpened(errno, AT_FDCWD, path, path);
    return {};
  }
  FolderHandle folder(fd, path);
  why = folder.UnsafeReason();
  if (!why.empty()) return {};
  return folder;
}

FolderHandle FolderHandle::OpenAny(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  return FolderHandle(fd, path);
}

void FolderHandle::Close() {
  if (IsOpen()) ::close(Fd(handle_));
  handle_ = kClosed;
}

std::string FolderHandle::UnsafeReason() const {
  struct stat st{};
  if (::fstat(Fd(handle_), &st) != 0) return path_ + " cannot be examined: " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return path_ + " is not a folder";
  if (st.st_uid != ::geteuid()) {
    return path_ + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user";
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path_ + " can be written by other users (mode " + mode + "); chmod 700 makes it private";
  }
  return {};
}

FolderId FolderHandle::Id() const {
  struct stat st{};
  if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FolderHandle FolderHandle::Duplicate() const {
  if (!IsOpen()) return {};
  const int copy = ::fcntl(Fd(handle_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return {};
  return FolderHandle(copy, path_);
}

FolderHandle FolderHandle::OpenFolder(const std::string& name, bool create, std::string& why) const {
  why.clear();
  if (create && ::mkdirat(Fd(handle_), name.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + PathOf(name) + ": " + std::strerror(errno);
    return {};
  }
  const int fd = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = WhyNotOpened(errno, Fd(handle_), name, PathOf(name));
    return {};
  }
  FolderHandle folder(fd, PathOf(name));
  why = folder.UnsafeReason();
  if (!why.empty()) return {};
  return folder;
}

bool FolderHandle::Exists(const std::string& name) const {
  struct stat st{};
  return ::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> FolderHandle::Names() const {
  std::vector<std::string> names;
  // A descriptor of its own, so the listing starts at the beginning every time.
  const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

ReadStatus FolderHandle::ReadFile(const std::string& name, std::size_t limit, std::string& text) const {
  text.clear();
  // O_NONBLOCK: a pipe by that name must not hang the reader.
  const int fd = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable;
  struct stat st{};
  ReadStatus status = ReadStatus::Read;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    status = ReadStatus::Unreadable;
  } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
    status = ReadStatus::TooLarge;
  } else {
    text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        status = ReadStatus::Unreadable;
        break;
      }
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      if (text.size() > limit) {  // it grew while being read
        status = ReadStatus::TooLarge;
        break;
      }
    }
  }
  ::close(fd);
  if (status != ReadStatus::Read) text.clear();
  return status;
}

bool FolderHandle::WriteNewFile(const std::string& name, const std::string& contents, std::string& error) const {
  const int fd = ::openat(Fd(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + PathOf(name) + ": " + std::strerror(errno);
    return false;
  }
  int failure = 0;
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    error = "cannot write " + PathOf(name) + ": " + std::strerror(failure);
    ::unlinkat(Fd(handle_), name.c_str(), 0);
    return false;
  }
  return true;
}

bool FolderHandle::Rename(const std::string& from, const std::string& to, std::string& error) const {
  if (::renameat(Fd(handle_), from.c_str(), Fd(handle_), to.c_str()) == 0) return true;
  error = "cannot replace " + PathOf(to) + ": " + std::strerror(errno);
  return false;
}

bool FolderHandle::RemoveEntry(const std::string& name, bool tree) const {
  if (::unlinkat(Fd(handle_), name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  if (tree) {
    // A folder: what is in it goes first, each reached through the folder's own handle.
    const int fd = ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const FolderHandle inside(fd, PathOf(name));
    for (const std::string& entry : inside.Names()) inside.RemoveEntry(entry, true);
  }
  return ::unlinkat(Fd(handle_), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

std::string FolderHandle::PathThroughHandle(const std::string& name) const {
#if defined(__linux__)
  // Only when /proc is there and shows this very folder (a bare container may lack it).
  const std::string viaProc = "/proc/self/fd/" + std::to_string(Fd(handle_));
  struct stat seen{};
  struct stat held{};
  if (::stat(viaProc.c_str(), &seen) == 0 && ::fstat(Fd(handle_), &held) == 0 && seen.st_dev == held.st_dev &&
      seen.st_ino == held.st_ino) {
    return viaProc + "/" + name;
  }
#endif
  return PathOf(name);
}

std::intptr_t FolderHandle::OpenFile(const std::string& name, FileOpen how) const {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  const int at = Fd(handle_);
  if (how == FileOpen::Existing) return ::openat(at, name.c_str(), kFlags);
  if (how == FileOpen::New) return ::openat(at, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
  // Opened as it is, or made new: never as anyone's but ours.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::openat(at, name.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::openat(at, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: another process made it first
  }
  return -1;
}

bool MakePrivateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

#endif

}  // namespace duomark::emu
