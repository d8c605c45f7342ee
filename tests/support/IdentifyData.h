// IDENTIFY DEVICE data of a disk, as the fake bridge answers it and as the tests of
// pure rules fill a record with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace duomark::testing {

using IdentifyBlock = std::array<std::uint8_t, 512>;

// A disk with `sectorCount` user sectors (48-bit when above 28 bits or when lba48 is
// set) and the given model and serial texts.
IdentifyBlock IdentifyData(std::uint64_t sectorCount, const std::string& model = "FAKE DISK",
                           const std::string& serial = "FAKE0001", bool lba48 = true);

}  // namespace duomark::testing
