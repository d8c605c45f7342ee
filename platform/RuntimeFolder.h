// A folder only this user may use, for what processes of the user share at run time
// (locks, sockets): nobody else may place a file or a link in it.
#pragma once

#include <string>

namespace duomark::platform {

// POSIX: XDG_RUNTIME_DIR when it is a real folder of the user's own with no rights for
// group or others; else <temp>/tarnwick-duomark-<uid>, made 0700 when missing and used
// only under the same conditions. Windows: XDG_RUNTIME_DIR when it names a plain folder,
// else the user's local application data folder.
// Empty, with `why` set, when neither can be trusted.
std::string PrivateRuntimeFolder(std::string* why = nullptr);

// A folder of the user's own, no link, no rights for group or others (POSIX).
bool IsPrivateFolder(const std::string& path);

}  // namespace duomark::platform
