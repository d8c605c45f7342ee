// The one way a configuration sector goes to a member: written, then flushed.
#pragma once

#include <cstdint>

#include "devices/DeviceRecord.h"

namespace duomark {

// Writers that stop at a failed write flush only after a success; writers that do not
// look at results flush in any case.
enum class FlushWhen { AfterSuccess, Always };

// Writes 512 bytes as port p's configuration sector, then flushes the disk's cache
// (whose result is not looked at). Returns the write's result.
bool WriteConfigSectorAndFlush(const DeviceRecord& record, int p, const std::uint8_t* data512,
                               FlushWhen flush = FlushWhen::AfterSuccess);

// A mirror member left on its own: a fresh time stamp (14 digits and two zero bytes)
// and no partner identity, so a returning partner reads as older and as a stranger.
void StampAsLoneMember(RaidInfoSector& sector, const char* digits14);

}  // namespace duomark
