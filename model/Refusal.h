// Why an operation is not offered for an enclosure now, or why it wrote nothing: a
// reason with its figures, which each front end puts into words (DescribeRefusal gives
// the words of the window's language). Never read back out of a message text.
#pragma once

#include <cstdint>
#include <string>

#include "model/Texts.h"

namespace duomark {

struct Refusal {
  enum class Reason {
    NoSuchMode,           // the mode choice is outside the table
    JbodNeedsOver2TB,     // JBOD is applied only with the Over 2TB option
    DiskUnreadable,       // `disk` is present but could not be read
    DisksTooSmall,        // the disks cannot hold a `mode` volume
    NeedsBothDisks,       // `mode` needs both disks; `diskCount` are present
    NothingToDelete,      // no disk holds RAID information
    NoSuchDisk,           // `disk` is no disk port
    DiskAbsent,           // `disk` is not present
    DiskNotConfigured,    // `disk` holds no RAID information
    DiskDeleteNotOffered, // one disk's information is deleted only from an inconsistent array
    RebuildNotOffered,    // the pair does not qualify for rebuilding (Texts::CannotRebuild)
    AlreadyRebuilding,    // the enclosure rebuilds already
    HealthyMirror,        // a healthy mirror has nothing to rebuild
    SourceNotMirror,      // `disk`, the source, holds no RAID 1 sector
    TargetTooSmall,       // `disk`, the target, has `diskSectors`; the array needs `arraySectors`
  };
  Reason reason = Reason::NoSuchMode;
  int disk = 0;  // the port named, 0 or 1
  int mode = 0;  // the mode code named
  int diskCount = 0;
  std::uint64_t diskSectors = 0;
  std::uint64_t arraySectors = 0;

  bool operator==(const Refusal&) const = default;
};

// The refusal in the words of `texts`, as one sentence.
std::string DescribeRefusal(const Refusal& refusal, const Texts& texts);

}  // namespace duomark
