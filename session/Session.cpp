#include "session/Session.h"

#include <cstring>
#include <utility>

#include "bridge/Commands.h"
#include "bridge/EnclosureLockFolder.h"
#include "model/Identifiers.h"
#include "model/RaidState.h"
#include "model/RebuildRules.h"
#include "model/SectorDump.h"
#include "ops/ConfigWriter.h"
#include "ops/Discovery.h"
#include "ops/Monitor.h"

namespace duomark {

namespace {

Outcome Only(OutcomeKind kind, std::string message = {}, bool uncaptioned = false) {
  Outcome outcome;
  outcome.kind = kind;
  outcome.message = std::move(message);
  outcome.uncaptioned = uncaptioned;
  return outcome;
}

// Another writer's work shows in the members' sectors.
bool SectorsChanged(const DeviceRecord& before, const DeviceRecord& now) {
  for (int p = 0; p < kDisks; ++p)
    if (std::memcmp(before.Sectors[p].bytes, now.Sectors[p].bytes, sizeof before.Sectors[p].bytes) != 0) return true;
  return false;
}

// The same plan: the same kind of change, written to the same members, losing the same data.
bool SamePlan(const std::optional<PlannedChange>& a, const std::optional<PlannedChange>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->kind == b->kind && a->currentMode == b->currentMode && a->newMode == b->newMode &&
         a->over2TB == b->over2TB && a->port == b->port && a->written == b->written && a->dataLost == b->dataLost;
}

}  // namespace

Session::Session(Texts texts, Questions& questions, LockPolicy locks, WaitHost* waitHost, ReturnPolicy returns)
    : texts_(std::move(texts)),
      questions_(questions),
      table_(MakeDeviceTable()),
      lockPolicy_(std::move(locks)),
      returnPolicy_(std::move(returns)) {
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

std::vector<Enclosure> Session::Refresh() {
  if (Handoff()) return OnWorker([&] { return Refresh(); });
  const DiscoveryResult result = RunDiscovery(*table_, texts_);
  ++discoveries_;
  listingFailed_ = result.listingFailed;
  enclosures_.clear();
  positions_.clear();
  for (int t = 0; t < table_->DeviceCount; ++t) {
    const DeviceRecord& record = table_->Record(t);
    const std::string path = PathOf(record);
    enclosures_.push_back({EnclosureKey(path), t + 1, path, result.labels[static_cast<std::size_t>(t)], SerialOf(record)});
    positions_[enclosures_.back().key] = t;
  }
  tree_ = result.tree;
  shown_.clear();
  // A rebuild is followed from its start: an enclosure not rebuilding forgets its poll.
  std::map<std::string, RebuildPollState> rebuilding;
  for (const Enclosure& enclosure : enclosures_) {
    const auto found = polls_.find(enclosure.key);
    if (found != polls_.end() && table_->Record(positions_[enclosure.key]).RebuildActive) rebuilding.insert(*found);
  }
  polls_ = std::move(rebuilding);
  return enclosures_;
}

int Session::IndexOf(const std::string& key) const {
  const auto found = positions_.find(key);
  return found == positions_.end() ? -1 : found->second;
}

std::optional<Enclosure> Session::Find(const std::string& key) const {
  const int index = IndexOf(key);
  if (index < 0) return std::nullopt;
  return enclosures_[static_cast<std::size_t>(index)];
}

std::optional<DeviceRecord> Session::RecordOf(const std::string& key) const {
  const int index = IndexOf(key);
  if (index < 0) return std::nullopt;
  return table_->Record(index);
}

std::string Session::EnclosureSerial(const std::string& key) const {
  const int index = IndexOf(key);
  return index < 0 ? std::string() : SerialOf(table_->Record(index));
}

int Session::IdentifiersListed() const { return table_->IdListCount; }

std::vector<std::string> Session::Unanswered() const { return table_->UnansweredIds; }

bool Session::Listed(std::string key) const {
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

std::optional<Session::LockRefusal> Session::Lock(const std::string& key, bool* waited,
                                                  std::optional<std::int64_t> waitMs) {
  if (waited != nullptr) *waited = false;
  if (HoldsLock(key)) return std::nullopt;
  const std::string serial = EnclosureSerial(key);
  std::string holder, error;
  const std::optional<platform::LockFolder> folder = EnclosureLockFolder(error);
  if (!folder) return LockRefusal{true, error};
  std::unique_ptr<platform::EnclosureLock> lock = platform::EnclosureLock::Acquire(
      *folder, key, lockPolicy_.program, waitMs.value_or(lockPolicy_.waitMs), holder, error, [&](const std::string& current) {
        if (waited != nullptr) *waited = true;
        {
          std::lock_guard guard(activityMutex_);
          activity_.doing = Activity::Doing::WaitingForLock;
        }
        if (lockPolicy_.waiting && !waitMs) OnCaller([&] { lockPolicy_.waiting(serial, current); });
      });
  if (lock) {
    locks_[key] = std::move(lock);
    return std::nullopt;
  }
  if (!error.empty()) return LockRefusal{true, error};
  return LockRefusal{false, holder};
}

Outcome Session::Busy(const std::string& key, BusyReason reason, const std::string& holder) const {
  const std::string known = EnclosureSerial(key);
  const std::string serial = known.empty() ? std::string("-") : known;
  Outcome outcome = Only(OutcomeKind::Busy);
  outcome.busy = reason;
  switch (reason) {
    case BusyReason::HeldByAnother:
      outcome.message = FillInText(texts_.BusyHeldBy, serial, holder.empty() ? texts_.BusyAnotherProgram : holder);
      break;
    case BusyReason::ChangedSinceShown: outcome.message = FillInText(texts_.BusyChangedSinceShown, serial); break;
    case BusyReason::ChangedWhileWaiting: outcome.message = FillInText(texts_.BusyChangedWhileWaiting, serial); break;
  }
  return outcome;
}

Outcome Session::Refused(const std::string& key, const LockRefusal& refusal) const {
  if (!refusal.unusable) return Busy(key, BusyReason::HeldByAnother, refusal.holderOrError);
  // Not another writer: no wait or retry mends it, only what the message names.
  const std::string known = EnclosureSerial(key);
  return Only(OutcomeKind::LockUnusable,
              FillInText(texts_.LockUnusable, known.empty() ? std::string("-") : known, refusal.holderOrError));
}

bool Session::WithLock(const std::string& key, Reread reread, const std::function<void()>& write) {
  if (HoldsLock(key)) {
    write();
    return true;
  }
  const int s = IndexOf(key);
  if (s < 0) return false;
  // These writes never wait: with another writer at work they are put off to the next
  // update or check, which decides again on what it reads then.
  if (Lock(key, nullptr, /*waitMs=*/0)) return false;
  DeviceRecord& record = table_->Record(s);
  if (reread != Reread::None) {
    // The sectors were read before the lock: another writer may have changed them since.
    const DeviceRecord before = record;
    RereadRaidInfoSectors(record);
    if (reread == Reread::SkipIfChanged && SectorsChanged(before, record)) {
      // Put off: the record stays as it was shown, so that an operation checked against
      // it sees the change when it reads the disks under its own lock.
      record = before;
      Unlock(key);
      return false;
    }
  }
  write();
  Unlock(key);
  return true;
}

std::optional<EnclosureState> Session::Settle(std::string key, const StatusChoices& choices, Writes writes) {
  if (Handoff()) return OnWorker([&] { return Settle(key, choices, writes); });
  const int s = IndexOf(key);
  if (s < 0) return std::nullopt;
  const StatusSnapshot status = UpdateStatus(*table_, s, choices, texts_, Writes::None);
  DeviceRecord& record = table_->Record(s);
  // The survivor's stamp is the update's one write; it is skipped, and done at the next
  // update, when another writer holds the enclosure or has changed it since discovery.
  if (writes == Writes::Allowed && StampDue(record))
    WithLock(key, Reread::SkipIfChanged, [&] { WriteStampedMembers(record, StampSurvivingMembers(record)); });
  if (!status.rebuilding) polls_.erase(key);
  // The first look after the enclosure's return from a requested rebuild.
  const auto requested = requestedRebuilds_.find(key);
  if (writes == Writes::Allowed && requested != requestedRebuilds_.end() && requested->second.second < discoveries_) {
    const PlannedChange change = requested->second.first;
    requestedRebuilds_.erase(requested);
    FinishUnfollowedRebuild(key, change);
  }
  shown_[key] = status;
  EnclosureState state = DescribeEnclosure(record, status);
  state.key = key;
  const Enclosure& enclosure = enclosures_[static_cast<std::size_t>(s)];
  state.number = enclosure.number;
  state.label = enclosure.label;
  return state;
}

std::optional<EnclosureState> Session::Shown(const std::string& key) const {
  const auto found = shown_.find(key);
  const int s = IndexOf(key);
  if (found == shown_.end() || s < 0) return std::nullopt;
  EnclosureState state = DescribeEnclosure(table_->Record(s), found->second);
  state.key = key;
  state.number = enclosures_[static_cast<std::size_t>(s)].number;
  state.label = enclosures_[static_cast<std::size_t>(s)].label;
  return state;
}

std::optional<StatusSnapshot> Session::StatusFor(const std::string& key) {
  const auto found = shown_.find(key);
  if (found != shown_.end()) return found->second;
  if (!Settle(key, {}, Writes::None)) return std::nullopt;
  return shown_[key];
}

bool Session::ConfirmOver2TB() { return Confirm(texts_.OSNotSupport2TB); }

Outcome Session::Apply(std::string key, int modeChoice, bool over2TB, bool askOver2TB) {
  return Run(std::move(key), op::ApplyMode(modeChoice, over2TB, askOver2TB));
}

Outcome Session::DeleteArray(std::string key) { return Run(std::move(key), op::DeleteArray()); }

Outcome Session::DeleteDisk(std::string key, int port) { return Run(std::move(key), op::DeleteDisk(port)); }

Outcome Session::RequestRebuild(std::string key, int sourcePort) {
  return Run(std::move(key), op::RequestRebuild(sourcePort));
}

Outcome Session::WarmBoot(std::string key) { return Run(std::move(key), op::WarmBoot()); }

std::optional<int> Session::RereadUnderLock(int position) {
  DeviceRecord& record = table_->Record(position);
  const DeviceRecord before = record;
  const std::int32_t capacity = record.ArrayCapacityGB;
  RereadRaidInfoSectors(record);
  // A disk that was read before and fails now is a read failure, not another writer.
  std::optional<int> unread;
  for (int p = 0; p < kDisks && !unread; ++p)
    if (record.Ports[p].Present && record.DiskReadFailed[p] && !before.DiskReadFailed[p]) unread = p;
  // The record is settled again on what was read: its flags must say what its sectors
  // hold. The volume's capacity is only shown, so the one read before serves.
  const bool hotSwapFlagged = table_->HotSwapFlags[static_cast<std::size_t>(position)] != 0;
  EvaluateRaidState(record, hotSwapFlagged, [capacity](int) { return capacity; });
  return unread;
}

Outcome Session::Run(std::string key, const op::Operation& operation) {
  if (Handoff()) return OnWorker([&] { return Run(key, operation); });
  const std::optional<StatusSnapshot> shown = StatusFor(key);
  const int s = IndexOf(key);
  if (!shown || s < 0) return Only(OutcomeKind::NoEnclosure);
  const int deviceCount = table_->DeviceCount;
  // What the user is asked about: the record as shown, kept to compare the disks with.
  const DeviceRecord basis = table_->Record(s);
  const op::Subject asked{basis, *shown, deviceCount};
  if (std::optional<Refusal> refusal = operation.Check(asked)) {
    Outcome outcome = Only(OutcomeKind::NotOffered, DescribeRefusal(*refusal, texts_));
    outcome.refusal = refusal;
    return outcome;
  }
  const std::optional<PlannedChange> plan = operation.Plan(asked);
  if (plan) OnCaller([&] { questions_.Announce(*plan); });
  for (const std::string& question : operation.Questions(asked, texts_))
    if (!Confirm(question)) return Only(OutcomeKind::Declined);

  bool waited = false;
  if (std::optional<LockRefusal> refused = Lock(key, &waited)) return Refused(key, *refused);
  if (IndexOf(key) != s) {
    // Only this flow discovers, so the enclosure is where it was; but never write on a guess.
    Unlock(key);
    return Only(OutcomeKind::NoEnclosure);
  }
  DeviceRecord& record = table_->Record(s);
  StatusSnapshot status = *shown;
  // What was asked went by the sectors as they were shown; another program may have
  // written since (while this one waited for the lock, or long before). The decision is
  // taken again on what the disks hold now. A warm boot alone writes no sector.
  if (plan) {
    if (const std::optional<int> unread = RereadUnderLock(s)) {
      Unlock(key);
      shown_.erase(key);
      Outcome outcome = Only(OutcomeKind::ReadFailed,
                             FillInText(texts_.ReadFailedUnderLock, std::to_string(*unread + 1), EnclosureSerial(key)));
      outcome.unreadDisk = *unread;
      return outcome;
    }
    const std::int32_t capacity = record.ArrayCapacityGB;
    const StatusSnapshot now = UpdateStatus(*table_, s, {}, texts_, Writes::None, [capacity](int) { return capacity; });
    const op::Subject current{record, now, deviceCount};
    if (SectorsChanged(basis, record) || operation.Check(current) || !SamePlan(plan, operation.Plan(current))) {
      // The record now holds what was read, settled on it; it is shown no more, so the
      // next look shows what is there.
      Unlock(key);
      shown_.erase(key);
      return Busy(key, waited ? BusyReason::ChangedWhileWaiting : BusyReason::ChangedSinceShown);
    }
    status = now;
  }

  CountCommands(operation.CommandCount({record, status, deviceCount}));
  const OperationOutcome done = operation.Run(record, status);
  Outcome outcome;
  if (!done.written) {
    outcome = Only(OutcomeKind::WriteFailed, operation.FailureText(texts_));
    // The members written before the failure hold the new sector, the others the old
    // one: what is in memory is neither, so it is read again.
    RereadRaidInfoSectors(record);
    shown_.erase(key);
    Unlock(key);
    return outcome;
  }
  if (!done.warmBooted) outcome = Only(OutcomeKind::WarmBootFailed, kWarmBootFailedText, true);
  outcome.change = plan;
  if (plan && plan->kind == PlannedChange::Kind::Rebuild) {
    // The stamp this request wrote: a mirror that comes back whole with it has been rebuilt.
    outcome.change->stamp = MemberStamp(record, plan->port);
    if (outcome.kind == OutcomeKind::Done) requestedRebuilds_[key] = {*outcome.change, discoveries_};
  }
  if (outcome.kind == OutcomeKind::Done && plan && returnPolicy_.wait && returnPolicy_.wait()) {
    // The lock stays held until the enclosure is back and checked: no other writer
    // comes between the restart and the check.
    outcome.returned = AwaitReturn(key, *outcome.change);
  }
  Unlock(key);
  return outcome;
}

Returned Session::AwaitReturn(const std::string& key, const PlannedChange& change) {
  Returned returned;
  const ReturnPolicy& policy = returnPolicy_;
  if (policy.waiting) OnCaller([&] { policy.waiting(change.serial); });
  const std::int64_t start = policy.nowMs();
  bool seenGone = false;
  for (;;) {
    const std::int64_t now = policy.nowMs();
    if (!Listed(key)) {
      seenGone = true;
    } else if (seenGone || now - start >= policy.graceMs) {
      Refresh();
      if (IndexOf(key) >= 0) break;
    }
    if (policy.stopRequested && policy.stopRequested()) {
      returned.kind = Returned::Kind::Interrupted;
      return returned;
    }
    if (now - start >= policy.limitMs) {
      returned.kind = Returned::Kind::NotBack;
      return returned;
    }
    policy.sleepMs(policy.lookEveryMs);
  }
  // As the window shows it on its return: the status update, and the first poll of a
  // rebuild that runs; a poll that finds the rebuild over ends it.
  std::optional<EnclosureState> state = Settle(key);
  if (state && state->rebuild.running) {
    const PollOutcome poll = Poll(key);
    returned.poll = poll.poll;
    if (poll.refreshed) {
      returned.rebuildFinished = poll.poll.finished;
      state = Settle(key);
    } else if (poll.poll.lbas) {
      state->rebuild.lbas = poll.poll.lbas;
    }
  }
  const std::optional<DeviceRecord> after = RecordOf(key);
  returned.state = state;
  if (!after) {
    returned.kind = Returned::Kind::NotBack;
    return returned;
  }
  if (const std::optional<std::string> mismatch = WrittenMismatch(*after, change)) {
    returned.kind = Returned::Kind::Mismatch;
    returned.mismatch = *mismatch;
  }
  return returned;
}

void Session::FinishUnfollowedRebuild(const std::string& key, const PlannedChange& change) {
  const int s = IndexOf(key);
  if (s < 0) return;
  DeviceRecord& record = table_->Record(s);
  if (!RebuildEndedUnfollowed(record, change)) return;
  // The members' rebuild state is cleared under the lock; with another writer at work it
  // stays, and nothing rests on it.
  WithLock(key, Reread::None, [&] { FinishRebuild(record); });
  RereadRaidInfoSectors(record);
}

PollOutcome Session::Poll(std::string key, Writes writes) {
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
  // A query that failed tells nothing of the rebuild: what was followed of it still
  // holds for the next poll (past 95 %, a maximum of 0 is its end).
  if (outcome.poll.failed) return outcome;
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
    requestedRebuilds_.erase(key);
    Refresh();
    outcome.refreshed = true;
  }
  return outcome;
}

std::optional<RebuildPollState> Session::PollState(const std::string& key) const {
  const auto found = polls_.find(key);
  if (found == polls_.end()) return std::nullopt;
  return found->second;
}

HotSwapOutcome Session::CheckHotSwap(std::string key, Writes writes) {
  if (Handoff()) return OnWorker([&] { return CheckHotSwap(key, writes); });
  HotSwapOutcome outcome;
  const int d = IndexOf(key);
  if (d < 0) return outcome;
  DeviceTable& table = *table_;
  if (!PresenceChanged(table, d)) return outcome;
  // The handling writes: another writer at work puts it off to the next check, which
  // sees the same change again.
  if (writes == Writes::Allowed && !WithLock(key, Reread::Fresh, [&] { HandleHotSwap(table, d); })) return outcome;
  outcome.changed = true;
  const DeviceRecord& record = table.Record(d);
  const auto& snapshot = table.PortSnapshots[static_cast<std::size_t>(d)];
  const bool changed0 = record.Ports[0].Present != snapshot[0].Present;
  const bool changed1 = record.Ports[1].Present != snapshot[1].Present;
  if (changed0 != changed1) {
    outcome.port = changed0 ? 0 : 1;
    outcome.present = record.Ports[static_cast<std::size_t>(*outcome.port)].Present;
  }
  if (writes == Writes::Allowed) Refresh();
  return outcome;
}

std::array<std::vector<std::string>, 2> Session::ReadSectorDump(std::string key) {
  if (Handoff()) return OnWorker([&] { return ReadSectorDump(key); });
  const int s = IndexOf(key);
  if (s < 0) return {};
  DeviceRecord& record = table_->Record(s);
  RereadRaidInfoSectors(record);
  return ViewerLines(record);
}

}  // namespace duomark
