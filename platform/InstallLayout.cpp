/*
 * Locates the bridge library and translation files by joining compile-time relative paths onto the
 * program's folder, so a moved install tree still resolves. Paths cross the interface as UTF-8
 * std::string and become filesystem paths through u8string, so no code page conversion touches
 * them. Text lookup probes each candidate folder for either .ini file.
 */
#include "platform/InstallLayout.h"

#include <filesystem>

#include "InstallDirs.h"

#ifndef _WIN32
#include <unistd.h>

#include <climits>
#endif

namespace duomark::platform {

namespace {

namespace fs = std::filesystem;

// Byte for byte into char8_t, so a name outside the Windows ANSI code page still opens.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Beneath(const std::string& programFolder, const char* relative) {
  // lexically_normal folds ".." without touching the disk: "/opt/d/bin" with "../lib" gives
  // "/opt/d/lib".
  return TextOf((PathOf(programFolder) / PathOf(relative)).lexically_normal());
}

bool HoldsTexts(const std::string& folder) {
  std::error_code error;
  const fs::path dir = PathOf(folder);
  // The error_code keeps a missing or unreadable folder from throwing; it then reads as holding no
  // texts.
  return fs::is_regular_file(dir / "Language.ini", error) || fs::is_regular_file(dir / "GUI.ini", error);
}

}  // namespace

const char* ProgramVersion() { return DUOMARK_VERSION; }

#ifndef _WIN32
std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink writes no terminator, so its count marks where the path ends.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return fs::path(std::string(path, static_cast<std::size_t>(n))).parent_path().string();
}
#endif

std::string InstalledLibraryFolder(const std::string& programFolder) {
  return Beneath(programFolder, DUOMARK_LIBDIR_FROM_BINDIR);
}

std::string InstalledTextFolder(const std::string& programFolder) {
  return Beneath(programFolder, DUOMARK_TEXTDIR_FROM_BINDIR);
}

std::string TextFolderFor(const std::string& programFolder) {
  if (HoldsTexts(programFolder)) return programFolder;
  const std::string installed = InstalledTextFolder(programFolder);
  if (HoldsTexts(installed)) return installed;
  return programFolder;
}

}  // namespace duomark::platform
