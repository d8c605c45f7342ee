// The operations a user starts on one enclosure, as objects that one session flow runs:
// each gives its check (a refusal, or none), its plan, its questions, and its steps with
// how many commands they send. Checks and plans go by the record as its status update
// settled it; the session asks them twice, on what was shown and again on what the disks
// hold under the enclosure's lock, and runs the steps only when both agree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/DeviceRecord.h"
#include "model/PlannedChange.h"
#include "model/Refusal.h"
#include "model/StatusSnapshot.h"
#include "model/Texts.h"
#include "ops/Operations.h"

namespace duomark::op {

// What an operation may look at: the settled record, its status, and how many
// enclosures are attached (an apply is never offered without one).
struct Subject {
  const DeviceRecord& record;
  const StatusSnapshot& status;
  int deviceCount = 0;
};

class Operation {
 public:
  virtual ~Operation() = default;
  // Nullopt when the operation is offered for the subject.
  virtual std::optional<Refusal> Check(const Subject& subject) const = 0;
  // What it writes; nullopt for an operation that writes no sector.
  virtual std::optional<PlannedChange> Plan(const Subject& subject) const = 0;
  // The Yes/No questions, in the order they are asked; all must be answered Yes.
  virtual std::vector<std::string> Questions(const Subject& subject, const Texts& texts) const = 0;
  // The commands the steps send when all goes well.
  virtual int CommandCount(const Subject& subject) const = 0;
  // The steps: the writes and the warm boot.
  virtual OperationOutcome Run(DeviceRecord& record, const StatusSnapshot& status) const = 0;
  // The window's text for a failed configuration write.
  virtual const std::string& FailureText(const Texts& texts) const = 0;
  bool WritesSectors(const Subject& subject) const { return Plan(subject).has_value(); }
};

// Create an array, or change its mode ("Create RAID / Apply").
class ApplyMode final : public Operation {
 public:
  // With askOver2TB the "Over 2TB" question comes first (the window asks it when the
  // option is ticked, the command line here).
  ApplyMode(int modeChoice, bool over2TB, bool askOver2TB = false)
      : modeChoice_(modeChoice), over2TB_(over2TB), askOver2TB_(askOver2TB) {}
  std::optional<Refusal> Check(const Subject& subject) const override;
  std::optional<PlannedChange> Plan(const Subject& subject) const override;
  std::vector<std::string> Questions(const Subject& subject, const Texts& texts) const override;
  int CommandCount(const Subject& subject) const override;
  OperationOutcome Run(DeviceRecord& record, const StatusSnapshot& status) const override;
  const std::string& FailureText(const Texts& texts) const override { return texts.CreateRaidFail; }

 private:
  int modeChoice_;
  bool over2TB_;
  bool askOver2TB_;
};

// Delete the array: every member's configuration sector (and LBA 0 unless a healthy mirror).
class DeleteArray final : public Operation {
 public:
  std::optional<Refusal> Check(const Subject& subject) const override;
  std::optional<PlannedChange> Plan(const Subject& subject) const override;
  std::vector<std::string> Questions(const Subject& subject, const Texts& texts) const override;
  int CommandCount(const Subject& subject) const override;
  OperationOutcome Run(DeviceRecord& record, const StatusSnapshot& status) const override;
  const std::string& FailureText(const Texts& texts) const override { return texts.DeleteRaidFail; }
};

// Delete one disk's RAID information.
class DeleteDisk final : public Operation {
 public:
  explicit DeleteDisk(int port) : port_(port) {}
  std::optional<Refusal> Check(const Subject& subject) const override;
  std::optional<PlannedChange> Plan(const Subject& subject) const override;
  std::vector<std::string> Questions(const Subject& subject, const Texts& texts) const override;
  int CommandCount(const Subject& subject) const override;
  OperationOutcome Run(DeviceRecord& record, const StatusSnapshot& status) const override;
  const std::string& FailureText(const Texts& texts) const override { return texts.DeleteRaidFail; }

 private:
  int port_;
};

// Request a mirror rebuild from `sourcePort` onto the other disk.
class RequestRebuild final : public Operation {
 public:
  explicit RequestRebuild(int sourcePort) : source_(sourcePort) {}
  std::optional<Refusal> Check(const Subject& subject) const override;
  std::optional<PlannedChange> Plan(const Subject& subject) const override;
  std::vector<std::string> Questions(const Subject& subject, const Texts& texts) const override;
  int CommandCount(const Subject& subject) const override;
  OperationOutcome Run(DeviceRecord& record, const StatusSnapshot& status) const override;
  const std::string& FailureText(const Texts& texts) const override { return texts.CreateRaidFail; }

 private:
  int source_;
};

// Restart the bridge on its own: no sector is written, nothing asked.
class WarmBoot final : public Operation {
 public:
  std::optional<Refusal> Check(const Subject&) const override { return std::nullopt; }
  std::optional<PlannedChange> Plan(const Subject&) const override { return std::nullopt; }
  std::vector<std::string> Questions(const Subject&, const Texts&) const override { return {}; }
  int CommandCount(const Subject&) const override { return 1; }
  OperationOutcome Run(DeviceRecord& record, const StatusSnapshot& status) const override;
  const std::string& FailureText(const Texts& texts) const override { return texts.CreateRaidFail; }
};

}  // namespace duomark::op
