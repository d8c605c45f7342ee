#include "platform/RuntimeFolder.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace duomark::platform {

#ifdef _WIN32
bool IsPrivateFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // A reparse point (a link or a junction) could lead anywhere.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string PrivateRuntimeFolder(std::string* why) {
  // A runtime folder named as on POSIX comes first: one user's programs started with
  // it (a portable setup, or tests running side by side) share their locks there.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && IsPrivateFolder(runtime)) return runtime;
  char base[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, base) != S_OK) {
    if (why != nullptr) *why = "the user's local application data folder is unknown";
    return {};
  }
  const std::string folder = std::string(base) + "\\tarnwick-duomark";
  CreateDirectoryA(folder.c_str(), nullptr);
  if (!IsPrivateFolder(folder)) {
    if (why != nullptr) *why = folder + " is not a plain folder";
    return {};
  }
  return folder;
}
#else
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string PrivateRuntimeFolder(std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && IsPrivateFolder(runtime)) return runtime;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  const std::string own = base + "/tarnwick-duomark-" + std::to_string(::geteuid());
  ::mkdir(own.c_str(), 0700);
  if (IsPrivateFolder(own)) return own;
  if (why != nullptr) *why = own + " is not a folder of this user's own that only this user may use";
  return {};
}
#endif

}  // namespace duomark::platform
