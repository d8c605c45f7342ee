/*
 * Turns each operation's preconditions into nullopt or a Refusal naming the first rule that
 * failed. Whether an operation is allowed comes from CanApplyMode or from the snapshot's allowed
 * flags. The record is read afterwards only to choose the refusal's reason, in the order the
 * checks appear.
 */
#include "model/OperationChecks.h"

#include "model/ApplyRules.h"
#include "model/RebuildRules.h"

namespace duomark {

namespace {

using Reason = Refusal::Reason;

bool IsDiskPort(int port) { return port == 0 || port == 1; }

}  // namespace

std::optional<Refusal> ApplyRefusal(const DeviceRecord& record, int deviceCount, int modeChoice, bool over2TB) {
  const int mode = ModeForChoice(modeChoice);
  if (mode < 0) return Refusal{Reason::NoSuchMode};
  if (CanApplyMode(deviceCount, modeChoice, over2TB, record)) return std::nullopt;
  // Past CanApplyMode, a JBOD choice fails only on its over2TB condition, so no disk checks are
  // made for it.
  if (modeChoice == kJbodChoice) return Refusal{Reason::JbodNeedsOver2TB, 0, mode};
  for (int p = 0; p < kDisks; ++p)
    if (record.Ports[p].Present && record.DiskReadFailed[p]) return Refusal{Reason::DiskUnreadable, p, mode};
  if (record.BothDisksPresent) return Refusal{Reason::DisksTooSmall, 0, mode};
  // Reached with at most one disk present; the refusal carries the disk count.
  return Refusal{Reason::NeedsBothDisks, 0, mode, record.DiskCount};
}

std::optional<Refusal> DeleteArrayRefusal(const StatusSnapshot& status) {
  if (!status.allowed.deleteArray) return Refusal{Reason::NothingToDelete};
  return std::nullopt;
}

std::optional<Refusal> DeleteDiskRefusal(const DeviceRecord& record, const StatusSnapshot& status, int port) {
  if (!IsDiskPort(port)) return Refusal{Reason::NoSuchDisk, port};
  // The port is range-checked first, since it indexes the two-element disk arrays.
  if (status.disks[static_cast<std::size_t>(port)].deleteAllowed) return std::nullopt;
  if (!record.Ports[port].Present) return Refusal{Reason::DiskAbsent, port};
  if (!record.Sectors[port].Valid()) return Refusal{Reason::DiskNotConfigured, port};
  return Refusal{Reason::DiskDeleteNotOffered, port};
}

std::optional<Refusal> RequestRebuildRefusal(const DeviceRecord& record, const StatusSnapshot& status, int source) {
  if (!IsDiskPort(source)) return Refusal{Reason::NoSuchDisk, source};
  if (!status.allowed.rebuildPage) return Refusal{Reason::RebuildNotOffered};
  if (status.rebuilding) return Refusal{Reason::AlreadyRebuilding};
  // Source 0 is the A-to-B direction and source 1 B-to-A; with no rebuild directions at all,
  // neither is offered.
  const bool offered = status.allowed.rebuild && (source == 0 ? status.allowed.rebuild->aToB : status.allowed.rebuild->bToA);
  if (offered) return std::nullopt;
  // The directions were decided on the mode as discovery left it; the reason is the same rule's.
  if (std::optional<Refusal> refusal = RebuildRefusalFor(record, source)) return refusal;
  return Refusal{Reason::RebuildNotOffered};
}

}  // namespace duomark
