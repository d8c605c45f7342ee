// The emulator's state folder holds disk images and a state that decides what gets
// written where, so it must be the user's own: nobody else may put a file or a link
// into it. These are the checks and the careful file access that rely on that.
#pragma once

#include <optional>
#include <string>

namespace duomark::emu {

// Empty when `path` is a folder of this user's own that no one else may change: not
// a link, owned by the user and (POSIX) not writable by group or others. Otherwise
// why not, as a sentence that names the folder. A missing folder is fine: "".
std::string UnsafeFolderReason(const std::string& path);
// The folder in the state folder where the programs lock the enclosures for writing
// (BridgeEmulator::EnclosureLockFolder).
inline constexpr const char* kLocksFolder = "locks";

// The same for a state folder and the disks/, events/ and locks/ in it.
std::string UnsafeStateFolder(const std::string& dir);

// Creates one folder level, private to the user (0700). True when the folder exists
// afterwards, made now or found; whether a found one is safe is UnsafeFolderReason's job.
bool MakePrivateFolder(const std::string& path);

// The whole of a small file, read without following a link; nullopt when it cannot be
// opened (`missing` tells a file that is not there from one that cannot be read).
std::optional<std::string> ReadPlainFile(const std::string& path, bool* missing = nullptr);

// Writes `contents` to a new file only this user may read (0600), never through a link
// and never into a file that exists. False with a message when any of it failed.
bool WriteNewPrivateFile(const std::string& path, const std::string& contents, std::string& error);

#ifdef _WIN32
// A UTF-8 path in the form the wide file functions take.
std::wstring WidePath(const std::string& path);
#endif

}  // namespace duomark::emu
