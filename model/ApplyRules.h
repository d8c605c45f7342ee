// The rules of create, apply and delete: which mode a choice writes, when applying is
// offered, and what the start of the disks keeps.
#pragma once

#include <array>
#include <string>

#include "model/DeviceRecord.h"
#include "model/Texts.h"

namespace duomark {

// Item index of the mode choice ("Raid 0", "Raid 1", "Span", "JBOD") to the mode
// byte written. SPAN is written as 4 although 3 also reads as SPAN.
inline constexpr std::array<int, 4> ModeChoiceTable = {kModeRaid0, kModeRaid1,
                                                       kModeSpanWritten, kModeJbod};
inline constexpr int kJbodChoice = 3;
inline constexpr int kDefaultModeChoice = 1;
// The mode written for a choice index, or -1 for an index outside the table.
int ModeForChoice(int choiceIndex);

// Whether applying is offered: never without a device; for JBOD it follows the Over 2TB
// option, for every other choice both disks must be present and large enough for the
// array to have a size.
bool CanApplyMode(int deviceCount, int choiceIndex, bool over2TB, const DeviceRecord& selected);

inline constexpr int kBootAreaSectors = 64;  // LBA 0-63
// A mirror turned into JBOD keeps LBA 0-63 so each former member still holds its data.
bool BootAreaWipeDue(int previousMode, int newMode);

// The "Include MBR" rule: LBA 0 is blanked too, except on a consistent mirror, whose
// disks each still hold the whole volume.
bool IncludeMbrFor(const DeviceRecord& record);

// The question asked before applying a mode or deleting the array.
const std::string& ChangeQuestion(const DeviceRecord& record, const Texts& texts);

}  // namespace duomark
