#include "platform/EnclosureLock.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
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
namespace {

// The lock is a byte range far past the file's end, so that the holder's name at its
// start stays readable by whoever waits.
constexpr DWORD kLockOffsetHigh = 1;
// SYSTEM and the Administrators alone, for the folder and all it holds: sending
// pass-through commands to a disk takes an administrator, so nobody else may hold a lock.
constexpr const char* kMachineFolderAccess = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

bool IsAdministrator() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BOOL member = FALSE;
  return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
         CheckTokenMembership(nullptr, sid, &member) && member;
}

bool IsThisUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  const bool same = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
                    EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return same;
}

// Empty when SYSTEM or the Administrators own `path` (what an elevated administrator
// makes belongs to the group; on some systems, and under Wine, to the administrator).
std::string NotAdministrative(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                             nullptr, nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) return path + " cannot be examined (error " + std::to_string(result) + ")";
  const bool trusted = IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                       (IsThisUser(owner) && IsAdministrator());
  LocalFree(descriptor);
  if (trusted) return {};
  return path + " belongs to a user who is no administrator; remove it, and run the program once as an administrator";
}

std::string NotPlainFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path + " is missing";
  // A reparse point (a link or a junction) could lead anywhere.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return path + " is a link; remove it";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return path + " is not a folder";
  return {};
}

std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// The machine-wide folder is made on first use, by an administrator only: a folder made
// by anyone else would be theirs.
void MakeMachineFolder(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES || !IsAdministrator()) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kMachineFolderAccess, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return;
  SECURITY_ATTRIBUTES access{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  CreateDirectoryA(Parent(path).c_str(), &access);
  CreateDirectoryA(path.c_str(), &access);
  LocalFree(descriptor);
}

}  // namespace

LockFolder MachineLockFolder() {
  char base[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, base) != S_OK) return {LockFolder::Kind::Machine, {}};
  return {LockFolder::Kind::Machine, std::string(base) + "\\tarnwick-duomark\\locks"};
}

std::string UnusableLockFolder(const LockFolder& folder) {
  if (folder.path.empty()) return "the machine's application data folder is unknown";
  if (folder.kind == LockFolder::Kind::Private) return NotPlainFolder(folder.path);
  for (const std::string& path : {Parent(folder.path), folder.path}) {
    if (std::string why = NotPlainFolder(path); !why.empty()) {
      return why + (why.find("missing") != std::string::npos ? "; run the program once as an administrator" : "");
    }
    if (std::string why = NotAdministrative(path); !why.empty()) return why;
  }
  return {};
}

EnclosureLock::~EnclosureLock() {
  if (handle_ != nullptr) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle_, 0, 1, 0, &where);
    CloseHandle(handle_);
  }
}

std::unique_ptr<EnclosureLock> EnclosureLock::Acquire(const LockFolder& folder, const std::string& key,
                                                      const std::string& program, std::int64_t waitMs,
                                                      std::string& holder, std::string& error, const Waiting& waiting) {
  if (folder.kind == LockFolder::Kind::Machine && !folder.path.empty()) MakeMachineFolder(folder.path);
  if (std::string why = UnusableLockFolder(folder); !why.empty()) {
    error = why;
    return nullptr;
  }
  const std::string path = folder.path + "\\" + FileNameFor(key);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = "cannot open the lock " + path + " (error " + std::to_string(code) + ")" +
            (code == ERROR_ACCESS_DENIED ? "; only an administrator may change the enclosures" : "");
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      info.nNumberOfLinks != 1) {
    CloseHandle(file);
    error = "the lock " + path + " is a link or has another name; remove it";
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
namespace {

constexpr const char* kMachineFolder = "/run/lock/tarnwick-duomark";
// What makes or mends it (packaging/tmpfiles/).
constexpr const char* kMakeMachineFolder = "as root, make it with: systemd-tmpfiles --create tarnwick-duomark.conf";
// Group-writable for those who may change enclosures; setgid, so that every lock file
// takes the folder's group; sticky, so that nobody removes or renames another's file.
// Others may not even enter it: a user who cannot reach the enclosures cannot hold
// their locks.
constexpr mode_t kMachineFolderMode = 03770;
constexpr mode_t kMachineFileMode = 0660;
constexpr mode_t kPrivateFileMode = 0600;

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? std::string(entry->gr_name) : "id " + std::to_string(gid);
}

// Opens the lock file, making it when it is missing, never through a link. A file that
// is there is opened without O_CREAT: in a shared sticky folder the kernel may refuse
// O_CREAT on another user's file (fs.protected_regular), which is no reason to fail.
int OpenLockFile(const std::string& path, mode_t mode) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The umask (0077 in the system service) must not narrow who may take the lock.
      ::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

LockFolder MachineLockFolder() { return {LockFolder::Kind::Machine, kMachineFolder}; }

std::string UnusableLockFolder(const LockFolder& folder) {
  const bool machine = folder.kind == LockFolder::Kind::Machine;
  const std::string& path = folder.path;
  if (path.empty()) return "no folder is named for the enclosure locks";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return path + " cannot be examined: " + std::strerror(errno);
    return path + " is missing" + (machine ? std::string("; ") + kMakeMachineFolder : std::string());
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    const std::string what = S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder";
    return path + what + (machine ? std::string("; remove it, and ") + kMakeMachineFolder : std::string());
  }
  if (!machine) {
    if (st.st_uid != ::geteuid())
      return path + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
      return path + " can be written by other users (mode " + ModeText(st.st_mode) + "); chmod 700 makes it private";
    return {};
  }
  if (st.st_uid != 0) {
    return path + " belongs to user id " + std::to_string(st.st_uid) + ", not to root; remove it (rm -r), and " +
           kMakeMachineFolder;
  }
  if ((st.st_mode & 07777) != kMachineFolderMode) {
    return path + " has mode " + ModeText(st.st_mode) + ", not " + ModeText(kMachineFolderMode) + "; " +
           kMakeMachineFolder;
  }
  return {};
}

EnclosureLock::~EnclosureLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

std::unique_ptr<EnclosureLock> EnclosureLock::Acquire(const LockFolder& folder, const std::string& key,
                                                      const std::string& program, std::int64_t waitMs,
                                                      std::string& holder, std::string& error, const Waiting& waiting) {
  if (std::string why = UnusableLockFolder(folder); !why.empty()) {
    error = why;
    return nullptr;
  }
  const bool machine = folder.kind == LockFolder::Kind::Machine;
  const std::string path = folder.path + "/" + FileNameFor(key);
  const int fd = OpenLockFile(path, machine ? kMachineFileMode : kPrivateFileMode);
  if (fd < 0) {
    const int code = errno;
    error = "cannot open the lock " + path + ": " + std::strerror(code);
    struct stat st {};
    if (code == ELOOP) error += "; it is a symbolic link: remove it";
    if (machine && code == EACCES && ::stat(folder.path.c_str(), &st) == 0)
      error += "; only root and the members of group " + GroupName(st.st_gid) + " may change the enclosures";
    return nullptr;
  }
  // The holder's note is written into it: never into a file of another name (a hard
  // link) or another kind, nor, in a private folder, into another user's.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (!machine && st.st_uid != ::geteuid())) {
    ::close(fd);
    error = "the lock " + path + " is not a plain file" + (machine ? "" : " of this user's") + " with one name; remove it";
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
