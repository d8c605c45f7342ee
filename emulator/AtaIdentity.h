// The IDENTIFY DEVICE block an emulated disk answers with, built the way a real
// SATA disk fills it, and the user sector count a host reads back from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "emulator/EmulatorState.h"

namespace duomark::emu {

using IdentifyBlock = std::array<std::uint8_t, 512>;

// The largest disk a drive without the 48-bit feature set can report.
inline constexpr std::uint64_t kMaxLba28Sectors = 0x0FFFFFFE;
// Current CHS capacity cannot exceed 16383 x 16 x 63.
inline constexpr std::uint64_t kMaxChsSectors = 16514064;

IdentifyBlock BuildIdentify(const EmulatedDisk& disk);

// Words 60-61, else 100-103 when they read 0x0FFFFFFF, else 57-58 for disks
// under 8 GiB: the count hosts of these bridges rely on. The firmware finds its
// configuration sector with the same count, so host and firmware agree.
std::uint64_t IdentifyUserSectors(const std::uint8_t* identify);
std::uint64_t UserSectors(const EmulatedDisk& disk);

// Writes `text` as an ATA string of `length` bytes: blank padded, two
// characters per word with the first in the high byte.
void PutAtaString(std::uint8_t* dest, const std::string& text, std::size_t length);
std::string GetAtaString(const std::uint8_t* source, std::size_t length);  // trailing blanks dropped

}  // namespace duomark::emu
