// The session: every flow of the program, written once, over the attached enclosures.
//
// An operation (ops/Operation.h) runs through one flow, Run: find the enclosure, check
// the operation, announce its plan, ask its questions, take the enclosure's lock, read
// the members' sectors again and decide again on what is there now, run the steps,
// report, and (for the command line) wait for the enclosure's return and check what it
// holds. The front ends (the window, `duomark`, `duomark watch`) only ask the session and
// show what it returns. Enclosures are named by key (see EnclosureKey), which stays the
// same across discoveries, never by a "selected" one; everything the session hands out is
// a copy, never a reference into what a later discovery rebuilds.
//
// Threads: a session made with a WaitHost runs every flow on its own worker thread (see
// Worker), one flow at a time, and the calling thread waits for it in the host's way;
// questions and the lock's waiting notice come back to the calling thread. Between
// flows the calling thread may read what the session holds (Enclosures, StateOf,
// RecordOf...), never while one runs. Without a host, flows run on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/DeviceRecord.h"
#include "model/DeviceTree.h"
#include "model/EnclosureState.h"
#include "model/PlannedChange.h"
#include "model/RebuildPoll.h"
#include "model/Refusal.h"
#include "model/StatusSnapshot.h"
#include "model/Texts.h"
#include "ops/Operation.h"
#include "ops/StatusUpdate.h"
#include "platform/EnclosureLock.h"
#include "session/Worker.h"

namespace duomark {

enum class CommandKind;  // bridge/Commands.h

// The questions a flow asks, in the front end's way: a message box, a terminal prompt.
class Questions {
 public:
  virtual ~Questions() = default;
  // The Yes/No question `text` under the caption Texts::WarningMsg; true for Yes.
  virtual bool Ask(const std::string& text) = 0;
  // What an operation is about to change, told once before its questions (and when
  // nothing is asked). The window's questions say it in their own texts.
  virtual void Announce(const PlannedChange& /*change*/) {}
};

// An enclosure as the last discovery listed it.
struct Enclosure {
  std::string key;     // the same across discoveries
  int number = 0;      // 1-based, in list order: for display only
  std::string path;    // the bridge identifier
  std::string label;   // the device list line
  std::string serial;
};

// What an operation came to.
enum class OutcomeKind {
  Done,            // written, and the bridge restarts to take it up
  Declined,        // a question was answered No: nothing was changed
  NotOffered,      // the rules do not offer it for this enclosure now (`refusal` says why): nothing was changed
  WriteFailed,     // a configuration write failed (`message` is the window's text)
  WarmBootFailed,  // written, but the bridge refused to restart ("Warm Reboot Fail.")
  NoEnclosure,     // the enclosure is not attached (any more)
  Busy,            // another writer has the enclosure, or changed it since it was shown: nothing was written
  ReadFailed,      // a member could not be read under the lock, before writing: nothing was written
  LockUnusable,    // the enclosure's lock cannot be had at all (`message` says what to fix): nothing was written
};

// Why a Busy operation wrote nothing.
enum class BusyReason {
  HeldByAnother,        // another writer held the enclosure's lock all the while
  ChangedSinceShown,    // the members' sectors changed since they were shown
  ChangedWhileWaiting,  // they changed while this one waited for the lock
};

// The enclosure after an operation's restart, when the session waited for it.
struct Returned {
  enum class Kind {
    Checked,      // back, holding what was written
    Mismatch,     // back without the change: `mismatch` says what was found
    NotBack,      // not back within the time limit: written but not checked
    Interrupted,  // the wait was stopped: written but not checked
  };
  Kind kind = Kind::Checked;
  std::string mismatch;
  // As it came back: its state (with the first poll of a rebuild that runs, as the
  // progress view makes it).
  std::optional<EnclosureState> state;
  std::optional<PollResult> poll;
  bool rebuildFinished = false;  // that poll found the rebuild over, and its end was run
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::Done;
  // What the user is told, in the session's texts: the window's text for a failure, the
  // refusal, or why nothing was written.
  std::string message;
  // The message box has no caption (the warm-boot failure's fixed English text).
  bool uncaptioned = false;
  std::optional<Refusal> refusal;   // NotOffered
  std::optional<BusyReason> busy;   // Busy
  int unreadDisk = -1;              // ReadFailed: the port
  // What was written, once it was (Done, WarmBootFailed): to check the enclosure against.
  std::optional<PlannedChange> change;
  std::optional<Returned> returned;  // Done, when the session waited for the return
  bool Ok() const { return kind == OutcomeKind::Done; }
};

inline constexpr const char* kWarmBootFailedText = "Warm Reboot Fail.";

// One hot-swap check and what followed it.
struct HotSwapOutcome {
  bool changed = false;  // a disk was pulled or inserted: the handling and a discovery ran
  // The one disk that changed, when only one did, and whether it is there now.
  std::optional<int> port;
  bool present = false;
};

// One rebuild poll and what followed it.
struct PollOutcome {
  PollResult poll;
  // A member was pulled: the hot-swap check ran at once (with its handling and a
  // discovery when it saw the change; otherwise the hot-swap watch takes over).
  std::optional<HotSwapOutcome> hotSwap;
  // A discovery ran (the rebuild finished, or the hot-swap handling ran): every status
  // is new, and nothing of the status this poll started from still holds.
  bool refreshed = false;
};

// How the session takes the enclosures' locks (one writer at a time per enclosure, across
// every process of every user; platform/EnclosureLock.h, bridge/EnclosureLockFolder.h).
struct LockPolicy {
  std::string program = "duomark";  // named to whoever waits for the lock
  std::int64_t waitMs = 30'000;     // how long a writer waits before giving up
  // Told once when a writer has to wait: the enclosure's serial and who holds its lock.
  std::function<void(const std::string& serial, const std::string& holder)> waiting;
};

// Whether Run waits for an enclosure's return from its restart and checks what it holds,
// keeping the enclosure's lock until then so that no other writer comes between. The
// window does not: the return's discovery shows what came back.
struct ReturnPolicy {
  // Asked at each operation's end; none: never.
  std::function<bool()> wait;
  std::function<std::int64_t()> nowMs;
  std::function<void(std::int64_t)> sleepMs;
  std::function<bool()> stopRequested;
  // Told once as the wait begins: the enclosure's serial.
  std::function<void(const std::string& serial)> waiting;
  std::int64_t limitMs = 120'000;
  std::int64_t lookEveryMs = 250;
  // An enclosure that restarts faster than it is looked at is never seen gone; once it
  // has been listed this long after the warm boot it counts as back.
  std::int64_t graceMs = 3000;
};

// What the session's worker is doing, for a front end that tells it while it waits.
struct Activity {
  enum class Doing { Nothing, Querying, Reading, Writing, Restarting, WaitingForLock };
  Doing doing = Doing::Nothing;
  int disk = 0;   // 1 or 2 for a command to a disk; 0 for one to the bridge itself
  int done = 0;   // the commands of the operation sent so far, this one included
  int total = 0;  // the commands the operation sends; 0 where that is not known ahead
};

// The line that tells what the worker does, in the language of `texts`: "Writing disk
// 2, 37 of 135".
std::string DescribeActivity(const Activity& activity, const Texts& texts);

class Session {
 public:
  // With a wait host, flows run on the session's worker thread (see the top).
  Session(Texts texts, Questions& questions, LockPolicy locks = {}, WaitHost* waitHost = nullptr,
          ReturnPolicy returns = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Texts& TextTable() const { return texts_; }

  // A whole discovery, as the Refresh button runs it. Returns the enclosures in list
  // order; the device tree is in Tree().
  std::vector<Enclosure> Refresh();
  std::vector<Enclosure> Enclosures() const { return enclosures_; }
  std::vector<TreeNode> Tree() const { return tree_; }
  // The enclosure with this key now, if attached.
  std::optional<Enclosure> Find(const std::string& key) const;
  // What the table holds of it.
  std::optional<DeviceRecord> RecordOf(const std::string& key) const;
  // The number of enclosures the library listed at the last discovery, before filtering.
  int IdentifiersListed() const;
  // The identifiers the last discovery listed whose bridge did not answer its inquiry
  // (none of an enclosure listed above): whether they are ours is not known.
  std::vector<std::string> Unanswered() const;
  // The library lists the enclosure right now (its identifiers only; no discovery).
  bool Listed(std::string key) const;
  // The last discovery's library could not list the enclosures at all.
  bool ListingFailed() const { return listingFailed_; }

  // The status update of one enclosure, as selecting it in the window runs it: the mode
  // of an inconsistent pair is settled and, with writes allowed, a degraded mirror's
  // surviving disk gets a fresh stamp. Nullopt for an enclosure that is not attached.
  // The operations then go by what it showed, as the user saw it, until the next
  // discovery; they check it against the disks before they write.
  std::optional<EnclosureState> Settle(std::string key, const StatusChoices& choices = {},
                                       Writes writes = Writes::Allowed);
  // The last status update of the enclosure since the last discovery, if any.
  std::optional<EnclosureState> Shown(const std::string& key) const;

  // The "Over 2TB" question, asked before the option is set.
  bool ConfirmOver2TB();

  // The one flow of every operation (see the top).
  Outcome Run(std::string key, const op::Operation& operation);
  // The operations by name, each through Run.
  Outcome Apply(std::string key, int modeChoice, bool over2TB, bool askOver2TB = false);
  Outcome DeleteArray(std::string key);
  Outcome DeleteDisk(std::string key, int port);
  Outcome RequestRebuild(std::string key, int sourcePort);
  Outcome WarmBoot(std::string key);

  // One poll of a rebuild the last status update found running. On its end the
  // members' rebuild state is cleared and a discovery runs; a pulled member runs the
  // hot-swap handling at once. A failed query ends nothing: the next poll goes on from
  // what was read before it. With Writes::None nothing is written and no end is run.
  PollOutcome Poll(std::string key, Writes writes = Writes::Allowed);
  // What the last poll of this enclosure's rebuild showed.
  std::optional<RebuildPollState> PollState(const std::string& key) const;

  // One hot-swap check of a mirror: on a presence change the sectors are settled and a
  // discovery runs. With Writes::None the change is only told (`changed`, `port`,
  // `present`): nothing is handled, written or discovered, and the next check tells it again.
  HotSwapOutcome CheckHotSwap(std::string key, Writes writes = Writes::Allowed);

  // The viewer's lines of both disks, after their sectors were read again.
  std::array<std::vector<std::string>, 2> ReadSectorDump(std::string key);

  // What the worker is doing now; may be asked from any thread at any time.
  Activity CurrentActivity() const;

 private:
  // A flow asked for on the calling thread goes to the worker, if there is one.
  bool Handoff() const { return worker_ && !worker_->OnWorkerThread(); }
  // Runs `flow` on the worker, its commands told to CurrentActivity, and waits for it.
  template <typename Flow>
  auto OnWorker(Flow&& flow) const -> decltype(flow());
  // Runs `step` on the thread that asked for the flow (questions, notices).
  void OnCaller(const std::function<void()>& step);
  void NoteCommand(CommandKind kind, int port) const;
  void SetActivity(const Activity& activity) const;
  // From here on, commands count towards `total`.
  void CountCommands(int total);
  int IndexOf(const std::string& key) const;  // -1 when not attached
  // What the operations' rules go by: the last status shown, or one taken now without writes.
  std::optional<StatusSnapshot> StatusFor(const std::string& key);
  // Ask, unless answered; false for No.
  bool Confirm(const std::string& question);
  std::string EnclosureSerial(const std::string& key) const;

  // The enclosure's lock, held already or taken now, waiting the policy's time unless
  // told otherwise. Nullopt when it is held; otherwise why not.
  struct LockRefusal {
    bool unusable = false;      // it cannot be had at all, rather than held by another
    std::string holderOrError;  // who holds it, or why it cannot be had
  };
  std::optional<LockRefusal> Lock(const std::string& key, bool* waited = nullptr,
                                  std::optional<std::int64_t> waitMs = std::nullopt);
  void Unlock(const std::string& key) { locks_.erase(key); }
  bool HoldsLock(const std::string& key) const { return locks_.count(key) != 0; }
  Outcome Busy(const std::string& key, BusyReason reason, const std::string& holder = {}) const;
  // The outcome of an operation whose lock was refused.
  Outcome Refused(const std::string& key, const LockRefusal& refusal) const;

  // How the writes below treat the sectors read before their lock was taken.
  enum class Reread {
    None,           // the write reads what it needs itself
    Fresh,          // read again, and the write goes by what is there now
    SkipIfChanged,  // read again; another writer's change puts the write off
  };
  // The writes of a status update, a hot-swap handling or a rebuild's end, under the
  // lock (taken for them, or held already by an operation); false when it was busy or
  // put off.
  bool WithLock(const std::string& key, Reread reread, const std::function<void()>& write);
  // After the lock is taken: the members' sectors read again into the record, which is
  // settled again on them. A read that fails gives its port; the record keeps the
  // failure, as the disk now is.
  std::optional<int> RereadUnderLock(int position);
  // Waits for the enclosure's return from the restart of `change` and checks it.
  Returned AwaitReturn(const std::string& key, const PlannedChange& change);
  // After a requested rebuild: a whole mirror carrying the rebuild's stamp has finished
  // it before anyone polled; its members' rebuild state is cleared, as a poll's end does.
  void FinishUnfollowedRebuild(const std::string& key, const PlannedChange& change);

  Texts texts_;
  Questions& questions_;
  std::unique_ptr<DeviceTable> table_;
  std::vector<Enclosure> enclosures_;
  std::map<std::string, int> positions_;  // key -> table position, as the last discovery left it
  std::vector<TreeNode> tree_;
  bool listingFailed_ = false;
  std::map<std::string, RebuildPollState> polls_;
  std::map<std::string, StatusSnapshot> shown_;
  // Rebuilds this session requested whose enclosure has not been seen back yet, with
  // the discoveries run by then.
  std::map<std::string, std::pair<PlannedChange, int>> requestedRebuilds_;
  int discoveries_ = 0;
  LockPolicy lockPolicy_;
  ReturnPolicy returnPolicy_;
  std::map<std::string, std::shared_ptr<platform::EnclosureLock>> locks_;
  mutable std::mutex activityMutex_;
  mutable Activity activity_;
  // Last: its thread ends before anything it works on goes.
  std::unique_ptr<Worker> worker_;
};

}  // namespace duomark
