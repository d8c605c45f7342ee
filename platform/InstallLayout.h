// Where a program finds what it needs besides itself: its own folder first (the
// Windows layout and the build folder), then the places `cmake --install` uses,
// relative to the program's folder so that an installed tree may be moved whole.
// Paths are UTF-8.
#pragma once

#include <string>

namespace duomark::platform {

// The project's version, e.g. "2.0.0".
const char* ProgramVersion();

#ifndef _WIN32
// The folder of the running executable; empty when the system does not say.
// It is the resolved one, free of symbolic links.
std::string ExecutableFolder();
#endif

// Where an installation keeps the bridge library and the translation files,
// seen from `programFolder`, the folder the programs are installed in.
std::string InstalledLibraryFolder(const std::string& programFolder);
std::string InstalledTextFolder(const std::string& programFolder);

// The folder to read Language.ini and GUI.ini from: the program's own when it
// holds either file, else the installed one when that does, else the program's
// own (where nothing is found and the built-in texts apply).
std::string TextFolderFor(const std::string& programFolder);

}  // namespace duomark::platform
