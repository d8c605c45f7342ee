// The raw configuration sectors as a hexadecimal dump, one text box per disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/DeviceRecord.h"

namespace duomark {

inline constexpr const char* kNonConfigurationDiskText = "Non-Configuration Disk";

// "Disk <port>", 35 hyphens, then 32 lines of 16 bytes ("0000h : 4B 56 ...") for a valid
// sector, or "Non-Configuration Disk".
std::vector<std::string> SectorDumpLines(int port, bool valid, const std::uint8_t* bytes512);

// The lines of both text boxes; a port that is not present gets none.
std::array<std::vector<std::string>, 2> ViewerLines(const DeviceRecord& record);

}  // namespace duomark
