// What the status display shows of one enclosure, as plain data named by meaning: its
// disks, its array, what may be done with it, and what to warn of. The window maps it
// onto its controls, the command line prints it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/DeviceRecord.h"
#include "model/RaidState.h"
#include "model/RebuildRules.h"
#include "model/Texts.h"

namespace duomark {

struct DiskStatus {
  bool present = false;
  bool readError = false;     // present, but its identity or sector could not be read
  std::string model;
  std::string serial;
  std::string sizeText;       // "465 GB"
  std::string modeText;       // its sector's mode, annotated ("RAID 1 (Degrade)", "RAID 1(Source)")
  std::string sectorModeName; // the sector's mode by its plain name ("Not Config." unlocalised)
  std::optional<std::string> ageText;  // "Old" or "New", for the two halves of a degraded mirror
  MemberAge age = MemberAge::Unknown;  // the same as a fact: Old stayed, New returned
  bool inserted = false;      // a hot swap put it in since the last discovery
  bool deleteAllowed = false; // its own RAID information may be deleted
};

// A label or bar that is either shown with its text or hidden.
struct Shown {
  bool shown = false;
  std::string text;
  // A capacity bar's figure in GB, the one its text shows: the same number everywhere.
  std::int64_t gigabytes = 0;
};

struct ArrayStatus {
  Shown mode;                      // the array's mode ("RAID 1", "RAID 1(Rebuilding)")
  std::array<Shown, 2> diskModes;  // instead, each disk's mode, when the pair disagrees
  std::array<Shown, 2> capacity;   // one bar for the array, or one per disk
  bool barPerDisk = false;         // the bars are the disks' own, not the array's
};

struct Allowed {
  bool apply = false;        // the chosen mode may be applied
  bool deleteArray = true;   // something holds RAID information to delete
  bool includeMbr = true;    // a delete blanks LBA 0 too
  // The two rebuild directions; only decided when both disks are present.
  std::optional<RebuildButtons> rebuild;
  bool rebuildPage = false;  // the rebuild page may stay open
};

struct StatusSnapshot {
  std::array<DiskStatus, 2> disks;
  ArrayStatus array;
  Allowed allowed;
  bool showRebuildPage = false;  // the pair is inconsistent or rebuilding: bring the rebuild page forward
  bool rebuilding = false;       // follow the rebuild; otherwise the progress view closes and empties
  bool watchHotSwap = false;     // a mirror that is not rebuilding: watch its disks' presence
  bool degradeWarning = false;   // Texts::DegradeMsg
};

// What the configuration page's choices are when the status is taken.
struct StatusChoices {
  int modeChoice = 1;  // item index of the mode choice
  bool over2TB = false;
};

// The record qualifies for the rebuild page: a mirror with both disks, or two disks of
// which at least one holds a RAID 1 sector.
bool QualifiesForRebuild(const DeviceRecord& record);

// "465 GB".
std::string SizeText(long long gigabytes);

// What was found before the record was settled (ResolveSelectedMode, the stamp).
struct SettleFacts {
  // The rebuild directions, which see the mode as discovery left it.
  std::optional<RebuildButtons> rebuild;
  bool inconsistent = false;  // a mismatch flag or the hot-swap flag was set
  bool hotSwapped = false;
  ChangedPorts inserted;
};

// The snapshot of a settled record.
StatusSnapshot DescribeStatus(const DeviceRecord& record, int deviceCount, const StatusChoices& choices,
                              const Texts& texts, const SettleFacts& facts);

}  // namespace duomark
