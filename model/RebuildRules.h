// The rules of rebuild control: which direction may be started, and which questions
// a request asks. A mirror rebuild is requested by rewriting the configuration with the
// rebuild mark on the source disk; the enclosure copies the data itself.
#pragma once

#include <cstdint>
#include <string>

#include "model/DeviceRecord.h"
#include "model/Texts.h"

namespace duomark {

// An 8-byte little-endian sector count in GB (2^21 sectors), truncated, low 32 bits.
std::uint32_t SectorCountToGB(const std::uint8_t* sectorCount8);
std::uint32_t SectorCountToGB(std::uint64_t sectors);

// Source port 0 copies to port 1, source 1 to port 0. True when the source holds a
// RAID 1 sector, the target is present and holds the array beside its own 16 reserved
// sectors, and the enclosure is not a healthy mirror. False for a port outside 0..1.
bool CanRebuildFrom(const DeviceRecord& record, int source);

// Why CanRebuildFrom says no, for a message that names the reason; None when it says yes.
enum class RebuildRefusal { None, NotADiskPort, HealthyMirror, SourceNotMirror, TargetAbsent, TargetTooSmall };
RebuildRefusal RebuildRefusalFor(const DeviceRecord& record, int source);

// The enabled state of the two direction buttons (ManualBuildChkClick).
struct RebuildButtons {
  bool aToB = false;  // disk 1 to disk 2
  bool bToA = false;  // disk 2 to disk 1
};
RebuildButtons RebuildButtonStates(const DeviceRecord& record);

// True when the target also holds a RAID 1 sector and the source's array is larger in
// whole GB: the user is asked Texts::FromBigToSmall.
bool SourceLargerThanTarget(const DeviceRecord& record, int source);

// The direction question (Texts::AtoBMsg or Texts::BtoAMsg).
const std::string& RebuildQuestion(int source, const Texts& texts);

}  // namespace duomark
