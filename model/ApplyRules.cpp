/*
 * Maps mode choices to the mode bytes written and decides when applying is offered. It also
 * decides whether the boot area and LBA 0 are wiped, and which confirmation text is asked.
 */
#include "model/ApplyRules.h"

namespace duomark {

int ModeForChoice(int choiceIndex) {
  // Indexes below 0 or from 4 upward give -1.
  if (choiceIndex < 0 || choiceIndex >= static_cast<int>(ModeChoiceTable.size())) return -1;
  return ModeChoiceTable[static_cast<std::size_t>(choiceIndex)];
}

bool CanApplyMode(int deviceCount, int choiceIndex, bool over2TB, const DeviceRecord& selected) {
  if (deviceCount == 0) return false;
  // For JBOD, disk presence and sizes are not consulted.
  if (choiceIndex == kJbodChoice) return over2TB;
  return selected.BothDisksPresent &&
         ComputeArraySize(ModeForChoice(choiceIndex), over2TB ? 1 : 0, MemberExtents(selected)).has_value();
}

bool BootAreaWipeDue(int previousMode, int newMode) {
  // Only a mirror turned into JBOD (RAID 1 to JBOD) skips the wipe; every other pair, including
  // JBOD to RAID 1, wipes.
  return !(previousMode == kModeRaid1 && newMode == kModeJbod);
}

bool IncludeMbrFor(const DeviceRecord& record) {
  return !(record.Mode == kModeRaid1 && !record.Degraded);
}

const std::string& ChangeQuestion(const DeviceRecord& record, const Texts& texts) {
  return record.RebuildActive ? texts.RebuildStop : texts.ConfirmRAIDChange;
}

}  // namespace duomark
