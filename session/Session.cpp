#include "session/Session.h"

#include <cstring>
#include <utility>

#include "bridge/Commands.h"
#include "model/ApplyRules.h"
#include "model/Identifiers.h"
#include "model/RaidState.h"
#include "model/RebuildRules.h"
#include "model/SectorDump.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"
#include "ops/Monitor.h"
#include "ops/Operations.h"

namespace duomark {

namespace {

std::string DiskName(int port) { return "disk " + std::to_string(port + 1); }

Outcome Only(OutcomeKind kind, std::string message = {}, bool uncaptioned = false) {
  Outcome outcome;
  outcome.kind = kind;
  outcome.message = std::move(message);
  outcome.uncaptioned = uncaptioned;
  return outcome;
}

Outcome NotOffered(std::string message) { return Only(OutcomeKind::NotOffered, std::move(message)); }

// What the user is told of an operation that was run.
Outcome Reported(const OperationOutcome& done, const std::string& failure) {
  if (!done.written) return Only(OutcomeKind::WriteFailed, failure);
  if (!done.warmBooted) return Only(OutcomeKind::WarmBootFailed, kWarmBootFailedText, true);
  return {};
}

// Why a rebuild from `source` is not offered, in words.
std::string RebuildRefusalText(const DeviceRecord& record, int number, int source) {
  const int target = 1 - source;
  switch (RebuildRefusalFor(record, source)) {
    case RebuildRefusal::HealthyMirror:
      return "the RAID 1 of enclosure " + std::to_string(number) + " is healthy; there is nothing to rebuild";
    case RebuildRefusal::SourceNotMirror:
      return DiskName(source) + " holds no RAID 1 configuration to copy from";
    case RebuildRefusal::TargetAbsent:
      return DiskName(target) + " is not present";
    case RebuildRefusal::TargetTooSmall:
      if (record.DiskReadFailed[target]) return DiskName(target) + " could not be read; nothing was written";
      return DiskName(target) + " (" + std::to_string(record.DiskMaxLba[target] + 1) +
             " sectors) cannot hold the array on " + DiskName(source) + " (" +
             std::to_string(record.Sectors[source].ArraySize()) + " sectors and " +
             std::to_string(sector::kReservedPerMember) + " reserved)";
    default:
      return "the rebuild from " + DiskName(source) + " is not offered for this enclosure now";
  }
}

// Another writer's work shows in the members' sectors (or in a read that fails now).
bool MembersChanged(const DeviceRecord& before, const DeviceRecord& now) {
  for (int p = 0; p < 2; ++p) {
    if (before.DiskReadFailed[p] != now.DiskReadFailed[p]) return true;
    if (std::memcmp(before.Sectors[p].bytes, now.Sectors[p].bytes, sizeof before.Sectors[p].bytes) != 0) return true;
  }
  return false;
}

}  // namespace

Session::Session(Texts texts, Questions& questions, LockPolicy locks, WaitHost* waitHost)
    : texts_(std::move(texts)), questions_(questions), table_(MakeDeviceTable()), lockPolicy_(std::move(locks)) {
  table_->ClearAll();
  if (waitHost != nullptr) worker_ = std::make_unique<Worker>(waitHost);
}

Session::~Session() = default;

template <typename Flow>
auto Session::OnWorker(Flow&& flow) const -> decltype(flow()) {
  std::optional<decltype(flow())> result;
  worker_->Run([&] {
    // Whatever the flow sends is told to CurrentActivity, until it is over.
    struct Watching {
      explicit Watching(const Session& session) : session_(session) {
        WatchCommands([this](CommandKind kind, int port) { session_.NoteCommand(kind, port); });
      }
      ~Watching() {
        WatchCommands({});
        session_.SetActivity({});
      }
      const Session& session_;
    } watching(*this);
    result.emplace(flow());
  });
  return std::move(*result);
}

void Session::OnCaller(const std::function<void()>& step) {
  if (worker_) {
    worker_->OnWaitingThread(step);
  } else {
    step();
  }
}

std::string DescribeActivity(const Activity& activity, const Texts& texts) {
  const std::string disk = std::to_string(activity.disk);
  std::string text;
  switch (activity.doing) {
    case Activity::Doing::Nothing: text = texts.BusyBridge; break;
    case Activity::Doing::Querying: text = texts.BusyQuerying; break;
    case Activity::Doing::Reading:
      text = activity.disk > 0 ? FillInText(texts.BusyReadingDisk, disk) : texts.BusyReading;
      break;
    case Activity::Doing::Writing:
      text = activity.disk > 0 ? FillInText(texts.BusyWritingDisk, disk) : texts.BusyWriting;
      break;
    case Activity::Doing::Restarting: text = texts.BusyRestarting; break;
    case Activity::Doing::WaitingForLock: text = texts.BusyWaitingForLock; break;
  }
  if (activity.total > 0) {
    text = FillInText(texts.BusyCount, text, std::to_string(activity.done), std::to_string(activity.total));
  }
  return text;
}

Activity Session::CurrentActivity() const {
  std::lock_guard lock(activityMutex_);
  return activity_;
}

void Session::SetActivity(const Activity& activity) const {
  std::lock_guard lock(activityMutex_);
  activity_ = activity;
}

void Session::CountCommands(int total) {
  std::lock_guard lock(activityMutex_);
  activity_.done = 0;
  activity_.total = total;
}

void Session::NoteCommand(CommandKind kind, int port) const {
  std::lock_guard lock(activityMutex_);
  switch (kind) {
    case CommandKind::Query: activity_.doing = Activity::Doing::Querying; break;
    case CommandKind::ReadDisk: activity_.doing = Activity::Doing::Reading; break;
    case CommandKind::WriteDisk: activity_.doing = Activity::Doing::Writing; break;
    case CommandKind::WarmBoot: activity_.doing = Activity::Doing::Restarting; break;
  }
  activity_.disk = port >= 0 ? port + 1 : 0;
  if (activity_.total > 0) ++activity_.done;
}

const std::vector<Enclosure>& Session::Refresh() {
  if (Handoff()) return *OnWorker([&] { return &Refresh(); });
  const DiscoveryResult result = RunDiscovery(*table_, texts_);
  listingFailed_ = result.listingFailed;
  enclosures_.clear();
  for (int t = 0; t < table_->DeviceCount; ++t) {
    const DeviceRecord& record = table_->Record(t);
    const std::string path = PathOf(record);
    enclosures_.push_back({EnclosureKey(path), t + 1, path, result.labels[static_cast<std::size_t>(t)], SerialOf(record)});
  }
  tree_ = result.tree;
  shown_.clear();
  // A rebuild is followed from its start: an enclosure not rebuilding forgets its poll.
  std::map<std::string, RebuildPollState> rebuilding;
  for (const Enclosure& enclosure : enclosures_) {
    const auto found = polls_.find(enclosure.key);
    if (found != polls_.end() && RecordOf(enclosure.key)->RebuildActive) rebuilding.insert(*found);
  }
  polls_ = std::move(rebuilding);
  return enclosures_;
}

int Session::IndexOf(const std::string& key) const {
  for (const Enclosure& enclosure : enclosures_)
    if (enclosure.key == key) return enclosure.number - 1;
  return -1;
}

const Enclosure* Session::Find(const std::string& key) const {
  const int index = IndexOf(key);
  return index < 0 ? nullptr : &enclosures_[static_cast<std::size_t>(index)];
}

const DeviceRecord* Session::RecordOf(const std::string& key) const {
  const int index = IndexOf(key);
  return index < 0 ? nullptr : &table_->Record(index);
}

int Session::IdentifiersListed() const { return table_->IdListCount; }

bool Session::Listed(const std::string& key) const {
  if (Handoff()) return OnWorker([&] { return Listed(key); });
  const IdentifierList list = ReadIdentifierList();
  for (const auto& slot : list.slots)
    if (slot && !slot->empty() && EnclosureKey(*slot) == key) return true;
  return false;
}

bool Session::Confirm(const std::string& question) {
  bool yes = false;
  OnCaller([&] { yes = questions_.Ask(question); });
  return yes;
}

bool Session::Lock(const std::string& key, std::string& busy, bool* waited, std::optional<std::int64_t> waitMs) {
  if (waited != nullptr) *waited = false;
  if (locks_.count(key)) return true;
  const Enclosure* enclosure = Find(key);
  const std::string serial = enclosure != nullptr ? enclosure->serial : std::string();
  std::string holder, error;
  std::unique_ptr<platform::EnclosureLock> lock = platform::EnclosureLock::Acquire(
      key, lockPolicy_.program, waitMs.value_or(lockPolicy_.waitMs), holder, error, [&](const std::string& current) {
        if (waited != nullptr) *waited = true;
        {
          std::lock_guard lock(activityMutex_);
          activity_.doing = Activity::Doing::WaitingForLock;
        }
        if (lockPolicy_.waiting && !waitMs) OnCaller([&] { lockPolicy_.waiting(serial, current); });
      });
  if (lock) {
    locks_[key] = std::move(lock);
    return true;
  }
  const std::string name = !serial.empty() ? "enclosure SN " + serial : "the enclosure";
  busy = !error.empty() ? name + " cannot be locked for writing (" + error + "); nothing was written"
                        : name + " is being changed by " + (holder.empty() ? std::string("another program") : holder) +
                              "; nothing was written";
  return false;
}

void Session::Unlock(const std::string& key) {
  if (!lockPolicy_.keepAfterOperations) locks_.erase(key);
}

void Session::ReleaseLock(const std::string& key) { locks_.erase(key); }

bool Session::WithLock(const std::string& key, Reread reread, const std::function<void()>& write) {
  if (HoldsLock(key)) {
    write();
    return true;
  }
  const int s = IndexOf(key);
  if (s < 0) return false;
  // These writes never wait: with another writer at work they are put off to the next
  // update or check, which decides again on what it reads then.
  std::string busy;
  if (!Lock(key, busy, nullptr, /*waitMs=*/0)) return false;
  DeviceRecord& record = table_->Record(s);
  if (reread != Reread::None) {
    // The sectors were read before the lock: another writer may have changed them since.
    const DeviceRecord before = record;
    RereadRaidInfoSectors(record);
    if (reread == Reread::SkipIfChanged && MembersChanged(before, record)) {
      ReleaseLock(key);
      shown_.erase(key);
      return false;
    }
  }
  write();
  ReleaseLock(key);
  return true;
}

std::optional<StatusSnapshot> Session::Settle(const std::string& key, const StatusChoices& choices, Writes writes) {
  if (Handoff()) return OnWorker([&] { return Settle(key, choices, writes); });
  const int s = IndexOf(key);
  if (s < 0) return std::nullopt;
  StatusSnapshot status = UpdateStatus(*table_, s, choices, texts_, Writes::None);
  DeviceRecord& record = table_->Record(s);
  // The survivor's stamp is the update's one write; it is skipped, and done at the next
  // update, when another writer holds the enclosure.
  if (writes == Writes::Allowed && StampDue(record))
    WithLock(key, Reread::SkipIfChanged, [&] { WriteStampedMembers(record, StampSurvivingMembers(record)); });
  if (!status.rebuilding) polls_.erase(key);
  shown_[key] = status;
  return status;
}

const StatusSnapshot* Session::Shown(const std::string& key) const {
  const auto found = shown_.find(key);
  return found == shown_.end() ? nullptr : &found->second;
}

const StatusSnapshot* Session::StatusFor(const std::string& key) {
  if (const StatusSnapshot* shown = Shown(key)) return shown;
  Settle(key, {}, Writes::None);
  return Shown(key);
}

bool Session::ConfirmOver2TB() { return Confirm(texts_.OSNotSupport2TB); }

Outcome Session::Apply(const std::string& key, int modeChoice, bool over2TB, bool askOver2TB) {
  if (Handoff()) return OnWorker([&] { return Apply(key, modeChoice, over2TB, askOver2TB); });
  const int s = IndexOf(key);
  if (s < 0) return Only(OutcomeKind::NoEnclosure);
  DeviceRecord& record = table_->Record(s);
  const int mode = ModeForChoice(modeChoice);
  const std::string number = std::to_string(s + 1);
  if (mode < 0) return NotOffered("no such mode");
  if (!CanApplyMode(table_->DeviceCount, modeChoice, over2TB, record)) {
    if (modeChoice == kJbodChoice) return NotOffered("JBOD is applied only with the Over 2TB option");
    for (int p = 0; p < 2; ++p) {
      if (record.Ports[p].Present && record.DiskReadFailed[p])
        return NotOffered(DiskName(p) + " of enclosure " + number + " could not be read; nothing was written");
    }
    if (record.BothDisksPresent)
      return NotOffered("the disks of enclosure " + number + " are too small to hold a " + RaidModeName(mode) +
                        " volume");
    return NotOffered(std::string(RaidModeName(mode)) + " needs both disks; enclosure " + number + " has " +
                      std::to_string(record.DiskCount));
  }
  const PlannedChange change = PlanApply(record, mode, over2TB);
  OnCaller([&] { questions_.Announce(change); });
  if (askOver2TB && over2TB && !ConfirmOver2TB()) return Only(OutcomeKind::Declined);
  if (!Confirm(ChangeQuestion(record, texts_))) return Only(OutcomeKind::Declined);
  return Locked(key, change, ApplyCommandCount(record, mode),
                [&] { return Reported(ApplyRaidMode(record, mode, over2TB), texts_.CreateRaidFail); });
}

Outcome Session::DeleteArray(const std::string& key) {
  if (Handoff()) return OnWorker([&] { return DeleteArray(key); });
  const StatusSnapshot* status = StatusFor(key);
  if (status == nullptr) return Only(OutcomeKind::NoEnclosure);
  const int s = IndexOf(key);
  DeviceRecord& record = table_->Record(s);
  if (!status->allowed.deleteArray)
    return NotOffered("enclosure " + std::to_string(s + 1) + " holds no RAID information to delete");
  const bool includeMbr = status->allowed.includeMbr;
  const PlannedChange change = PlanDeleteArray(record, includeMbr);
  OnCaller([&] { questions_.Announce(change); });
  if (!Confirm(ChangeQuestion(record, texts_))) return Only(OutcomeKind::Declined);
  return Locked(key, change, DeleteArrayCommandCount(record, includeMbr),
                [&] { return Reported(duomark::DeleteArray(record, includeMbr), texts_.DeleteRaidFail); });
}

Outcome Session::DeleteDisk(const std::string& key, int port) {
  if (Handoff()) return OnWorker([&] { return DeleteDisk(key, port); });
  const StatusSnapshot* status = StatusFor(key);
  if (status == nullptr) return Only(OutcomeKind::NoEnclosure);
  const int s = IndexOf(key);
  DeviceRecord& record = table_->Record(s);
  if (port != 0 && port != 1) return NotOffered("there is no " + DiskName(port));
  if (!status->disks[static_cast<std::size_t>(port)].deleteAllowed) {
    if (!record.Ports[port].Present) return NotOffered(DiskName(port) + " is not present");
    if (!record.Sectors[port].Valid()) return NotOffered(DiskName(port) + " holds no RAID information");
    return NotOffered("one disk's RAID information is deleted only from a degraded, broken or rebuilding array");
  }
  const bool includeMbr = status->allowed.includeMbr;
  const PlannedChange change = PlanDeleteDisk(record, port, includeMbr);
  OnCaller([&] { questions_.Announce(change); });
  if (!Confirm(texts_.ConfirmRAIDChange)) return Only(OutcomeKind::Declined);
  return Locked(key, change, DeleteDiskCommandCount(record, port, includeMbr),
                [&] { return Reported(DeleteDiskRaidInfo(record, port, includeMbr), texts_.DeleteRaidFail); });
}

Outcome Session::RequestRebuild(const std::string& key, int sourcePort) {
  if (Handoff()) return OnWorker([&] { return RequestRebuild(key, sourcePort); });
  const StatusSnapshot* status = StatusFor(key);
  if (status == nullptr) return Only(OutcomeKind::NoEnclosure);
  const int s = IndexOf(key);
  DeviceRecord& record = table_->Record(s);
  if (sourcePort != 0 && sourcePort != 1) return NotOffered("there is no " + DiskName(sourcePort));
  if (!status->allowed.rebuildPage) return NotOffered(texts_.CannotRebuild);
  if (status->rebuilding) return NotOffered("enclosure " + std::to_string(s + 1) + " is rebuilding already");
  const bool offered =
      status->allowed.rebuild && (sourcePort == 0 ? status->allowed.rebuild->aToB : status->allowed.rebuild->bToA);
  if (!offered) return NotOffered(RebuildRefusalText(record, s + 1, sourcePort));
  const PlannedChange change = PlanRebuild(record, sourcePort);
  OnCaller([&] { questions_.Announce(change); });
  if (!Confirm(RebuildQuestion(sourcePort, texts_))) return Only(OutcomeKind::Declined);
  if (SourceLargerThanTarget(record, sourcePort) && !Confirm(texts_.FromBigToSmall)) return Only(OutcomeKind::Declined);
  // "New" and "Old" name the disks' places in the pair, not their data's age: the copy
  // from the disk written earlier is asked about in plain words.
  if (SourceOlderThanTarget(record, sourcePort) && !Confirm(OlderSourceQuestion(record, sourcePort, texts_)))
    return Only(OutcomeKind::Declined);
  return Locked(key, change, RebuildRequestCommandCount(record),
                [&] { return Reported(duomark::RequestRebuild(record, sourcePort), texts_.CreateRaidFail); });
}

Outcome Session::WarmBoot(const std::string& key) {
  if (Handoff()) return OnWorker([&] { return WarmBoot(key); });
  const int s = IndexOf(key);
  if (s < 0) return Only(OutcomeKind::NoEnclosure);
  return Locked(key, std::nullopt, /*commands=*/1, [&]() -> Outcome {
    if (WarmBootBridge(table_->Record(s).DevicePath) == 0) return Only(OutcomeKind::WarmBootFailed, kWarmBootFailedText, true);
    return {};
  });
}

Outcome Session::Locked(const std::string& key, const std::optional<PlannedChange>& change, int commands,
                        const std::function<Outcome()>& operation) {
  const int s = IndexOf(key);
  if (s < 0) return Only(OutcomeKind::NoEnclosure);
  DeviceRecord& record = table_->Record(s);
  const DeviceRecord before = record;
  std::string busy;
  bool waited = false;
  if (!Lock(key, busy, &waited)) return Only(OutcomeKind::Busy, busy);
  // What was asked and checked went by the sectors as they were shown; another process
  // may have written since (while this one waited for the lock, or long before). A warm
  // boot alone writes no sector and goes by none.
  if (change) RereadRaidInfoSectors(record);
  if (change && MembersChanged(before, record)) {
    ReleaseLock(key);
    shown_.erase(key);
    const std::string serial = SerialOf(record);
    const std::string name = serial.empty() ? "the enclosure" : "enclosure SN " + serial;
    return Only(OutcomeKind::Busy, name + " was changed by another program " +
                                       (waited ? "while this one waited" : "since it was shown") +
                                       "; nothing was written");
  }
  CountCommands(commands);
  Outcome outcome = operation();
  if (outcome.kind == OutcomeKind::Done || outcome.kind == OutcomeKind::WarmBootFailed) outcome.change = change;
  // Nothing written, nothing to hold on to.
  if (outcome.kind == OutcomeKind::WriteFailed) {
    // The members written before the failure hold the new sector, the others the old
    // one: what is in memory is neither, so it is read again.
    RereadRaidInfoSectors(record);
    shown_.erase(key);
    ReleaseLock(key);
  } else {
    Unlock(key);
  }
  return outcome;
}

PollOutcome Session::Poll(const std::string& key, Writes writes) {
  if (Handoff()) return OnWorker([&] { return Poll(key, writes); });
  PollOutcome outcome;
  const int s = IndexOf(key);
  if (s < 0) {
    outcome.poll.failed = true;
    return outcome;
  }
  DeviceRecord& record = table_->Record(s);
  RebuildPollState& state = polls_[key];
  outcome.poll = PollRebuild(record, state);
  if (!outcome.poll.Ended() || writes == Writes::None) return outcome;
  // A rebuild is followed from its start: whatever ended it, the next one starts afresh.
  polls_.erase(key);
  if (outcome.poll.removedPort) {
    // The hot-swap watch is off while a rebuild is followed; the check it would make runs now.
    outcome.hotSwap = CheckHotSwap(key);
    outcome.refreshed = outcome.hotSwap->changed;
  } else if (outcome.poll.finished) {
    // The members' rebuild state is cleared under the lock; with another writer at work
    // it stays, and nothing rests on it.
    WithLock(key, Reread::None, [&] { FinishRebuild(record); });
    Refresh();
    outcome.refreshed = true;
  }
  return outcome;
}

const RebuildPollState* Session::PollState(const std::string& key) const {
  const auto found = polls_.find(key);
  return found == polls_.end() ? nullptr : &found->second;
}

HotSwapOutcome Session::CheckHotSwap(const std::string& key) {
  if (Handoff()) return OnWorker([&] { return CheckHotSwap(key); });
  HotSwapOutcome outcome;
  const int d = IndexOf(key);
  if (d < 0) return outcome;
  DeviceTable& table = *table_;
  if (!PresenceChanged(table, d)) return outcome;
  // The handling writes: another writer at work puts it off to the next check, which
  // sees the same change again.
  if (!WithLock(key, Reread::Fresh, [&] { HandleHotSwap(table, d); })) return outcome;
  outcome.changed = true;
  const DeviceRecord& record = table.Record(d);
  const auto& snapshot = table.PortSnapshots[static_cast<std::size_t>(d)];
  const bool changed0 = record.Ports[0].Present != snapshot[0].Present;
  const bool changed1 = record.Ports[1].Present != snapshot[1].Present;
  if (changed0 != changed1) {
    outcome.port = changed0 ? 0 : 1;
    outcome.present = record.Ports[*outcome.port].Present;
  }
  Refresh();
  return outcome;
}

std::optional<std::string> Session::CheckWritten(const std::string& key, const PlannedChange& change) const {
  const DeviceRecord* after = RecordOf(key);
  if (after == nullptr) return std::string("the enclosure is not attached");
  return WrittenMismatch(*after, change);
}

std::array<std::vector<std::string>, 2> Session::ReadSectorDump(const std::string& key) {
  if (Handoff()) return OnWorker([&] { return ReadSectorDump(key); });
  const int s = IndexOf(key);
  if (s < 0) return {};
  DeviceRecord& record = table_->Record(s);
  RereadRaidInfoSectors(record);
  return ViewerLines(record);
}

}  // namespace duomark
