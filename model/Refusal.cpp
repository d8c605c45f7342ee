/*
 * Turns a Refusal's reason and figures into one sentence in the words of the given Texts. Each
 * reason picks its own text. Reasons that name a disk show the port as a one-based number, and
 * mode reasons show the mode's name. TargetTooSmall fills five figures, naming both the target and
 * the other port as source.
 */
#include "model/Refusal.h"

#include "model/DeviceRecord.h"

namespace duomark {

namespace {

// Port 0 reads as "1" and port 1 as "2", matching the disk numbers in the texts.
std::string DiskNumber(int port) { return std::to_string(port + 1); }

}  // namespace

std::string DescribeRefusal(const Refusal& refusal, const Texts& texts) {
  using Reason = Refusal::Reason;
  // Worked out before the switch, though only the disk-naming reasons use it.
  const std::string disk = DiskNumber(refusal.disk);
  switch (refusal.reason) {
    case Reason::NoSuchMode: return texts.RefuseNoSuchMode;
    case Reason::JbodNeedsOver2TB: return texts.RefuseJbodNeedsOver2TB;
    case Reason::DiskUnreadable: return FillInText(texts.RefuseDiskUnreadable, disk);
    case Reason::DisksTooSmall: return FillInText(texts.RefuseDisksTooSmall, RaidModeName(refusal.mode));
    case Reason::NeedsBothDisks:
      return FillInText(texts.RefuseNeedsBothDisks, RaidModeName(refusal.mode), std::to_string(refusal.diskCount));
    case Reason::NothingToDelete: return texts.RefuseNothingToDelete;
    case Reason::NoSuchDisk: return FillInText(texts.RefuseNoSuchDisk, disk);
    case Reason::DiskAbsent: return FillInText(texts.RefuseDiskAbsent, disk);
    case Reason::DiskNotConfigured: return FillInText(texts.RefuseDiskNotConfigured, disk);
    case Reason::DiskDeleteNotOffered: return texts.RefuseDiskDelete;
    case Reason::RebuildNotOffered: return texts.CannotRebuild;
    case Reason::AlreadyRebuilding: return texts.RefuseRebuilding;
    case Reason::HealthyMirror: return texts.RefuseHealthyMirror;
    case Reason::SourceNotMirror: return FillInText(texts.RefuseSourceNotMirror, disk);
    case Reason::TargetTooSmall:
      // The list form is needed because the convenience overload takes only three arguments. With
      // disk 1 as target, %1 is "2" and %3 is "1".
      return FillInText(texts.RefuseTargetTooSmall, {disk, std::to_string(refusal.diskSectors),
                                                     DiskNumber(1 - refusal.disk), std::to_string(refusal.arraySectors),
                                                     std::to_string(sector::kReservedPerMember)});
  }
  // Reached only by a reason value outside the enumerators, which all have a case above; it yields
  // an empty text.
  return {};
}

}  // namespace duomark
