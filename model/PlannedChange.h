// What an operation is about to change: told to the user before the questions, and
// looked for on the disks once the enclosure is back from its restart.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "model/DeviceRecord.h"

namespace duomark {

struct PlannedChange {
  enum class Kind { Apply, DeleteArray, DeleteDisk, Rebuild };
  Kind kind = Kind::Apply;
  std::string serial;  // the enclosure's
  int currentMode = kModeNotConfigured;
  int newMode = kModeNotConfigured;  // the mode the written members will hold
  bool over2TB = false;
  int port = 0;  // DeleteDisk: the disk; Rebuild: the source
  std::array<bool, 2> written{};   // the members whose configuration sector is written
  std::array<bool, 2> dataLost{};  // the disks whose data is gone afterwards
  // Rebuild: the 14-digit stamp the request wrote to every member, once it was written.
  std::string stamp;
};

PlannedChange PlanApply(const DeviceRecord& record, int raidMode, bool over2TB);
PlannedChange PlanDeleteArray(const DeviceRecord& record, bool includeMbr);
PlannedChange PlanDeleteDisk(const DeviceRecord& record, int port, bool includeMbr);
PlannedChange PlanRebuild(const DeviceRecord& record, int source);

// The change in words, after the enclosure's name: "RAID 0 -> RAID 1; the data on disk 1
// and disk 2 is lost".
std::string DescribeChange(const PlannedChange& change);

// The enclosure as it came back, against what was written: nullopt when it holds the
// change; otherwise what was found instead, in words. A requested rebuild holds when it
// runs, when its source still carries the mark, or when it has already ended: the mirror
// is whole and both members carry the request's stamp.
std::optional<std::string> WrittenMismatch(const DeviceRecord& after, const PlannedChange& change);

// The requested rebuild ended before anyone followed it: the mirror is whole with the
// request's stamp, no mark is left, and a member still carries the firmware's rebuild
// state, which the end of a followed rebuild clears.
bool RebuildEndedUnfollowed(const DeviceRecord& after, const PlannedChange& change);

}  // namespace duomark
