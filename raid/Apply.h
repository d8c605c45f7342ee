// Create and apply: writes a fresh configuration to every member, blanks the start of
// the disks unless a mirror becomes JBOD, and warm-boots the bridge.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/DeviceRecord.h"
#include "devices/Texts.h"

namespace duomark {

// Item index of the mode choice ("Raid 0", "Raid 1", "Span", "JBOD") to the mode
// byte written. SPAN is written as 4 although 3 also reads as SPAN.
inline constexpr std::array<int, 4> ModeChoiceTable = {kModeRaid0, kModeRaid1,
                                                       kModeSpanWritten, kModeJbod};
inline constexpr int kJbodChoice = 3;
inline constexpr int kDefaultModeChoice = 1;
// The mode written for a choice index, or -1 for an index outside the table.
int ModeForChoice(int choiceIndex);

// Whether the apply button is enabled: never without a device; for JBOD it follows
// the Over 2TB option, for every other choice both disks must be present and large
// enough for the array to have a size.
bool CanApplyMode(int deviceCount, int choiceIndex, bool over2TB, const DeviceRecord& selected);

// What a create or delete did: whether every configuration write succeeded, and then
// whether the bridge accepted its warm boot. Tests as true when the writes succeeded.
struct OperationOutcome {
  bool written = false;
  bool warmBooted = false;
  explicit operator bool() const { return written; }
};

// The JBOD sector written when Over 2TB is set: signature, mode 5, Over2TB 1, vendor tag.
std::array<std::uint8_t, 512> MinimalJbodSector();

inline constexpr int kBootAreaSectors = 64;  // LBA 0-63
// A mirror turned into JBOD keeps LBA 0-63 so each former member still holds its data.
bool BootAreaWipeDue(int previousMode, int newMode);

// The question asked before applying a mode or deleting the array.
const std::string& ChangeQuestion(const DeviceRecord& record, const Texts& texts);

// Writes the configuration for `raidMode`. Not written at the first failed configuration
// write: members written before keep the new sector, and no wipe or warm boot follows.
// A member that cannot be addressed fails it before anything is sent. When not written
// the user is told Texts::CreateRaidFail; when written but not warm-booted, that the
// enclosure must be power-cycled to take up the new configuration.
OperationOutcome ApplyRaidMode(DeviceRecord& record, int raidMode, bool over2TB);

}  // namespace duomark
