// An enclosure as the front ends show it: its health in one word, the facts of each
// disk, its rebuild, what may be done with it (each action with its refusal) and what the
// status display shows. Derived once from a settled record, handed out by value; the
// window maps it onto its controls, the command line formats it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/DeviceRecord.h"
#include "model/RebuildPoll.h"
#include "model/RebuildRules.h"
#include "model/Refusal.h"
#include "model/StatusSnapshot.h"

namespace duomark {

// Worst first: what cannot be read is not known to be well.
enum class Health { Unreadable, NoDisks, Broken, Rebuilding, Degraded, Ok };
// "unreadable", "no disks", "broken", "rebuilding", "degraded", "ok".
const char* HealthWord(Health health);
Health HealthOf(const DeviceRecord& record);

struct DiskFacts {
  bool present = false;
  bool readError = false;  // present, but its IDENTIFY or configuration sector could not be read
  std::string model;       // as text
  std::string serial;
  std::uint64_t capacityGB = 0;
  std::uint64_t maxLba = 0;
  std::optional<std::uint64_t> bytes;  // its user sectors in bytes; none when absent or unread
  bool sectorValid = false;
  int sectorMode = kModeNotConfigured;
  std::uint64_t arraySectors = 0;
  bool over2TB = false;
  std::string stamp;                   // its sector's 14 digits, empty for none
  MemberAge age = MemberAge::Unknown;  // of a mirror's two halves, which stayed and which came back
  bool latestData = false;             // holds the latest data of the pair
  // The status display's bar for this disk, when it shows one per disk.
  std::optional<std::int64_t> exportedGB;
};

struct RebuildFacts {
  bool running = false;
  int sourcePort = 0;
  std::optional<ProgressAnswer> lbas;  // what the last poll read, when one did
};

// What may be done now; nullopt is allowed.
struct Actions {
  std::optional<Refusal> deleteArray;
  std::array<std::optional<Refusal>, kDisks> deleteDisk;
  std::array<std::optional<Refusal>, kDisks> rebuildFrom;
};

struct EnclosureState {
  std::string key;     // names the enclosure across discoveries
  int number = 0;      // 1-based list position, for display only
  std::string label;
  std::string serial;
  std::string path;
  bool is1394 = false;

  Health health = Health::Ok;
  int mode = kModeNotConfigured;
  bool degraded = false;
  bool broken = false;
  // The size of the one volume the enclosure exports, as the status shows it in one bar;
  // none where the status shows a bar per disk.
  std::optional<std::int64_t> capacityGB;
  std::optional<std::uint64_t> capacityBytes;  // the array's bytes, from its members' sectors
  std::array<DiskFacts, kDisks> disks;
  bool agesByStamp = false;        // the ages and the latest data were told by the stamps alone
  RebuildFacts rebuild;
  Actions actions;
  StatusSnapshot display;          // what the status display shows, control by control
};

// The state of a settled record with the status update's snapshot of it.
EnclosureState DescribeEnclosure(const DeviceRecord& record, const StatusSnapshot& display);

}  // namespace duomark
