/*
 * Each operation forwards to free functions: checks to refusal rules, plans to planners, counts to
 * command-count functions, and Run to the write routines in Operations. ApplyMode maps its choice
 * to a mode with ModeForChoice for plan, count and run, while its check is given the raw choice.
 * The delete operations take includeMbr from the status's allowed set in plan, count and run
 * alike, so the count matches what Run sends.
 */
#include "ops/Operation.h"

#include "model/ApplyRules.h"
#include "model/OperationChecks.h"
#include "model/RebuildRules.h"
#include "ops/Channel.h"

namespace duomark::op {

// The check alone gets the raw choice and the number of attached enclosures.
std::optional<Refusal> ApplyMode::Check(const Subject& subject) const {
  return ApplyRefusal(subject.record, subject.deviceCount, modeChoice_, over2TB_);
}

std::optional<PlannedChange> ApplyMode::Plan(const Subject& subject) const {
  return PlanApply(subject.record, ModeForChoice(modeChoice_), over2TB_);
}

// The Over 2TB question is asked only when both flags are set. With the option ticked but
// askOver2TB false, only the change question remains.
std::vector<std::string> ApplyMode::Questions(const Subject& subject, const Texts& texts) const {
  std::vector<std::string> questions;
  if (askOver2TB_ && over2TB_) questions.push_back(texts.OSNotSupport2TB);
  questions.push_back(ChangeQuestion(subject.record, texts));
  return questions;
}

int ApplyMode::CommandCount(const Subject& subject) const {
  return ApplyCommandCount(subject.record, ModeForChoice(modeChoice_));
}

// The status is not used; the Over 2TB flag goes to the write as chosen.
OperationOutcome ApplyMode::Run(DeviceRecord& record, const StatusSnapshot&) const {
  return ApplyRaidMode(record, ModeForChoice(modeChoice_), over2TB_);
}

std::optional<Refusal> DeleteArray::Check(const Subject& subject) const { return DeleteArrayRefusal(subject.status); }

std::optional<PlannedChange> DeleteArray::Plan(const Subject& subject) const {
  return PlanDeleteArray(subject.record, subject.status.allowed.includeMbr);
}

std::vector<std::string> DeleteArray::Questions(const Subject& subject, const Texts& texts) const {
  return {ChangeQuestion(subject.record, texts)};
}

int DeleteArray::CommandCount(const Subject& subject) const {
  return DeleteArrayCommandCount(subject.record, subject.status.allowed.includeMbr);
}

OperationOutcome DeleteArray::Run(DeviceRecord& record, const StatusSnapshot& status) const {
  // Qualified: inside op::DeleteArray the bare name would mean this class, not the routine.
  return duomark::DeleteArray(record, status.allowed.includeMbr);
}

std::optional<Refusal> DeleteDisk::Check(const Subject& subject) const {
  return DeleteDiskRefusal(subject.record, subject.status, port_);
}

std::optional<PlannedChange> DeleteDisk::Plan(const Subject& subject) const {
  return PlanDeleteDisk(subject.record, port_, subject.status.allowed.includeMbr);
}

// One disk's delete asks the plain question even while a rebuild runs.
std::vector<std::string> DeleteDisk::Questions(const Subject&, const Texts& texts) const {
  return {texts.ConfirmRAIDChange};
}

int DeleteDisk::CommandCount(const Subject& subject) const {
  return DeleteDiskCommandCount(subject.record, port_, subject.status.allowed.includeMbr);
}

OperationOutcome DeleteDisk::Run(DeviceRecord& record, const StatusSnapshot& status) const {
  return DeleteDiskRaidInfo(record, port_, status.allowed.includeMbr);
}

std::optional<Refusal> RequestRebuild::Check(const Subject& subject) const {
  return RequestRebuildRefusal(subject.record, subject.status, source_);
}

std::optional<PlannedChange> RequestRebuild::Plan(const Subject& subject) const {
  return PlanRebuild(subject.record, source_);
}

// Order: the rebuild question, then the big-to-small warning, then the older-data question, each
// added only when its test holds.
std::vector<std::string> RequestRebuild::Questions(const Subject& subject, const Texts& texts) const {
  std::vector<std::string> questions = {RebuildQuestion(source_, texts)};
  if (SourceLargerThanTarget(subject.record, source_)) questions.push_back(texts.FromBigToSmall);
  // "New" and "Old" name the disks' places in the pair, not their data's age: a copy that
  // would put older data over newer is asked about in plain words.
  if (SourceOlderThanTarget(subject.record, source_).older)
    questions.push_back(OlderSourceQuestion(subject.record, source_, texts));
  return questions;
}

// The count does not depend on the source: every present member is rewritten.
int RequestRebuild::CommandCount(const Subject& subject) const { return RebuildRequestCommandCount(subject.record); }

OperationOutcome RequestRebuild::Run(DeviceRecord& record, const StatusSnapshot&) const {
  return duomark::RequestRebuild(record, source_);
}

OperationOutcome WarmBoot::Run(DeviceRecord& record, const StatusSnapshot&) const {
  // Nothing is written, so written is true; warmBooted is true when WarmBoot() returns nonzero.
  return {true, ChannelOf(record).WarmBoot() != 0};
}

}  // namespace duomark::op
