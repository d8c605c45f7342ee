/*
 * Keeps the emulator's state folder and its files out of other users' reach, with a Windows
 * version and a POSIX version chosen at compile time. UnsafeFolderReason inspects one path without
 * following a link at its end, and returns an empty string when the path is absent or acceptable,
 * else a sentence saying why not. UnsafeStateFolder applies that check to the state folder and its
 * disks, events and locks subfolders. MakePrivateFolder creates one folder level. ReadPlainFile
 * reads a whole file but refuses a link. WriteNewPrivateFile creates a file that must not exist
 * yet, and deletes it again when any write fails.
 */
#include "emulator/PrivateFolder.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace duomark::emu {

#ifdef _WIN32

std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  // With a length of -1 the count includes the terminating null: "ab" gives n = 3, so the buffer
  // holds three wide characters and the resize below trims it to two.
  int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<std::size_t>(n - 1));
  return wide;
}

namespace {

// True when the owner is this user, or the Administrators group of which this user is
// a member (Windows makes that group the owner of what an elevated user creates). A
// question the system cannot answer counts as yes: the reparse check still holds.
bool OwnedByThisUser(const std::wstring& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // owner points into descriptor, so descriptor is freed with LocalFree only after the comparisons
  // below have used owner.
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool ours = true;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    // This first call only asks for the needed size; it fails by design and leaves size set.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
      BOOL member = FALSE;
      // CheckTokenMembership with a null token checks the caller's own token, so an Administrators
      // owner counts only when this user really belongs to that group.
      ours = EqualSid(owner, user->User.Sid) ||
             (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && CheckTokenMembership(nullptr, owner, &member) &&
              member);
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return ours;
}

}  // namespace

std::string UnsafeFolderReason(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A path that is not there yet is not refused; the caller may go on to create it.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return path + " cannot be examined (error " + std::to_string(error) + ")";
  }
  // A directory junction carries both the reparse and the directory attributes, so the link test
  // must come before the folder test.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return path + " is a link, not a folder of the user's own";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return path + " is not a folder";
  if (!OwnedByThisUser(wide)) return path + " belongs to another user";
  return {};
}

bool MakePrivateFolder(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> ReadPlainFile(const std::string& path, bool* missing) {
  if (missing != nullptr) *missing = false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // missing is true only for the two not-found errors, so a link that is refused, or a file that
    // cannot be opened, reports false.
    if (missing != nullptr) *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<std::string> text;
  // A reparse point opened as itself yields no text at all, rather than an empty string, so
  // callers can tell it from an empty file.
  if (GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    text.emplace();
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) text->append(chunk, got);
  }
  CloseHandle(h);
  return text;
}

bool WriteNewPrivateFile(const std::string& path, const std::string& contents, std::string& error) {
  const std::wstring wide = WidePath(path);
  // CREATE_NEW fails on anything already there, a link included.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  bool written = true;
  for (std::size_t done = 0; written && done < contents.size();) {
    DWORD put = 0;
    // Each write is capped at 1 MiB, which keeps the count inside a DWORD whatever the size of
    // contents.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 20));
    // A write that reports zero bytes counts as a failure; otherwise done would never advance and
    // the loop would not end.
    written = WriteFile(h, contents.data() + done, chunk, &put, nullptr) && put > 0;
    done += put;
  }
  // The message is built before CloseHandle, which could change the last error.
  if (!written) error = "cannot write " + path + " (error " + std::to_string(GetLastError()) + ")";
  if (!CloseHandle(h) && written) {
    written = false;
    error = "cannot write " + path;
  }
  // On any failure the half-written file is deleted, so no partial file is left behind.
  if (!written) DeleteFileW(wide.c_str());
  return written;
}

#else

std::string UnsafeFolderReason(const std::string& path) {
  struct stat st{};
  // lstat describes a link itself, so a link to a folder is reported as a link and not followed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return path + " cannot be examined: " + std::strerror(errno);
  }
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link, not a folder of the user's own";
  if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
  // The folder must belong to the effective user id, the one whose rights this process uses.
  if (st.st_uid != ::geteuid()) {
    return path + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user";
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    // Only the permission bits are shown: mode 0775 has the group-write bit set and prints as
    // "0775", four digits plus the null within the eight-byte buffer.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path + " can be written by other users (mode " + mode + "); chmod 700 makes it private";
  }
  return {};
}

bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st{};
  // Anything lstat finds under that name counts here, even a file or a link; what it is gets
  // judged later by the folder check.
  return errno == EEXIST && ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> ReadPlainFile(const std::string& path, bool* missing) {
  if (missing != nullptr) *missing = false;
  // O_NOFOLLOW makes the open fail with ELOOP on a link, so missing stays false for a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried; any other error discards the text read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool WriteNewPrivateFile(const std::string& path, const std::string& contents, std::string& error) {
  // O_CREAT with O_EXCL fails on anything already present, a dangling link included. Mode 0600 is
  // further narrowed by the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  int failure = 0;
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that stores nothing without an error is reported as a full disk.
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    error = "cannot write " + path + ": " + std::strerror(failure);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

#endif

std::string UnsafeStateFolder(const std::string& dir) {
  // The first folder that fails is reported; missing folders pass, since UnsafeFolderReason
  // accepts an absent path.
  for (const std::string& path : {dir, dir + "/disks", dir + "/events", dir + "/" + kLocksFolder}) {
    if (std::string why = UnsafeFolderReason(path); !why.empty()) return why;
  }
  return {};
}

}  // namespace duomark::emu
