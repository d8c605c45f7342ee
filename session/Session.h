// The session: every flow of the program, written once, over the attached enclosures.
//
// A flow asks its questions through Questions, checks its guard, runs its operation,
// reports what came of it and warm-boots the bridge, in that order; the front ends (the
// window, `duomark`, `duomark watch`) only ask it and show what it returns. Enclosures
// are named by key (see EnclosureKey), which stays the same across discoveries, never by
// a "selected" one.
//
// Threads: a session made with a WaitHost runs every flow on its own worker thread (see
// Worker), one flow at a time, and the calling thread waits for it in the host's way;
// questions and the lock's waiting notice come back to the calling thread. Between
// flows the calling thread may read what the session holds (Enclosures, RecordOf,
// Shown...), never while one runs. Without a host, flows run on the calling thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/DeviceRecord.h"
#include "model/DeviceTree.h"
#include "model/PlannedChange.h"
#include "model/RebuildPoll.h"
#include "model/RebuildRules.h"
#include "model/StatusSnapshot.h"
#include "model/Texts.h"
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
  NotOffered,      // the rules do not offer it for this enclosure now: nothing was changed
  WriteFailed,     // a configuration write failed (`message` is the window's text)
  WarmBootFailed,  // written, but the bridge refused to restart ("Warm Reboot Fail.")
  NoEnclosure,     // the enclosure is not attached (any more)
  Busy,            // another writer held the enclosure's lock all the while: nothing was written
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::Done;
  // What the user is told: the window's text for a failure, or why it is not offered.
  std::string message;
  // The message box has no caption (the warm-boot failure's fixed English text).
  bool uncaptioned = false;
  // What was written, once it was (Done, WarmBootFailed): to check the enclosure against.
  std::optional<PlannedChange> change;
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
// every process of the user).
struct LockPolicy {
  std::string program = "duomark";  // named to whoever waits for the lock
  std::int64_t waitMs = 30'000;     // how long a writer waits before giving up
  // Told once when a writer has to wait: the enclosure's serial and who holds its lock.
  std::function<void(const std::string& serial, const std::string& holder)> waiting;
  // Operations keep the lock past their warm boot until ReleaseLock: the command line
  // holds it while it waits for the enclosure's return and checks what it wrote.
  bool keepAfterOperations = false;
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
  Session(Texts texts, Questions& questions, LockPolicy locks = {}, WaitHost* waitHost = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Texts& TextTable() const { return texts_; }

  // A whole discovery, as the Refresh button runs it. Returns the enclosures in list
  // order; the device tree is in Tree().
  const std::vector<Enclosure>& Refresh();
  const std::vector<Enclosure>& Enclosures() const { return enclosures_; }
  const std::vector<TreeNode>& Tree() const { return tree_; }
  // The enclosure with this key now, if attached.
  const Enclosure* Find(const std::string& key) const;
  // What the table holds of it (read only, for displays and reports).
  const DeviceRecord* RecordOf(const std::string& key) const;
  // The number of enclosures the library listed at the last discovery, before filtering.
  int IdentifiersListed() const;
  // The library lists the enclosure right now (its identifiers only; no discovery).
  bool Listed(const std::string& key) const;
  // The last discovery's library could not list the enclosures at all.
  bool ListingFailed() const { return listingFailed_; }

  // The status update of one enclosure, as selecting it in the window runs it: the mode
  // of an inconsistent pair is settled and, with writes allowed, a degraded mirror's
  // surviving disk gets a fresh stamp. Nullopt for an enclosure that is not attached.
  // The operations then go by what it showed, as the user saw it, until the next
  // discovery.
  std::optional<StatusSnapshot> Settle(const std::string& key, const StatusChoices& choices = {},
                                       Writes writes = Writes::Allowed);
  // The last status update of the enclosure since the last discovery, if any.
  const StatusSnapshot* Shown(const std::string& key) const;

  // The "Over 2TB" question, asked before the option is set.
  bool ConfirmOver2TB();

  // The operations: each asks its question (a rebuild from a larger array asks a second
  // one), checks the rules, writes and warm-boots.
  // With askOver2TB the "Over 2TB" question is asked here, before the change question
  // (the window asks it when the option is ticked).
  Outcome Apply(const std::string& key, int modeChoice, bool over2TB, bool askOver2TB = false);
  Outcome DeleteArray(const std::string& key);
  Outcome DeleteDisk(const std::string& key, int port);
  Outcome RequestRebuild(const std::string& key, int sourcePort);
  // The warm boot on its own.
  Outcome WarmBoot(const std::string& key);

  // One poll of a rebuild the last status update found running. On its end the
  // members' rebuild state is cleared and a discovery runs; a pulled member runs the
  // hot-swap handling at once. With Writes::None nothing is written and no end is run.
  PollOutcome Poll(const std::string& key, Writes writes = Writes::Allowed);
  // What the last poll of this enclosure's rebuild showed.
  const RebuildPollState* PollState(const std::string& key) const;

  // One hot-swap check of a mirror: on a presence change the sectors are settled and a
  // discovery runs.
  HotSwapOutcome CheckHotSwap(const std::string& key);

  // The viewer's lines of both disks, after their sectors were read again.
  std::array<std::vector<std::string>, 2> ReadSectorDump(const std::string& key);

  // The enclosure as it came back from an operation's restart (after a discovery),
  // against what the operation wrote: nullopt when it holds the change, else what was found.
  std::optional<std::string> CheckWritten(const std::string& key, const PlannedChange& change) const;

  // Gives back an enclosure's lock that an operation kept (keepAfterOperations).
  void ReleaseLock(const std::string& key);
  bool HoldsLock(const std::string& key) const { return locks_.count(key) != 0; }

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
  const StatusSnapshot* StatusFor(const std::string& key);
  // Ask, unless answered; false for No.
  bool Confirm(const std::string& question);
  // The enclosure's lock, held already or taken now, waiting the policy's time unless
  // told otherwise; false (with `busy` saying who holds it, or why it cannot be had) when
  // the wait ran out. `waited`: another held it first.
  bool Lock(const std::string& key, std::string& busy, bool* waited = nullptr,
            std::optional<std::int64_t> waitMs = std::nullopt);
  // After an operation: the lock goes back unless the policy keeps it.
  void Unlock(const std::string& key);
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
  // Runs an operation under the enclosure's lock. The members' sectors are read again
  // first: when another writer changed them since they were shown, nothing is written.
  // `commands`: how many the operation sends when all goes well.
  Outcome Locked(const std::string& key, const std::optional<PlannedChange>& change, int commands,
                 const std::function<Outcome()>& operation);

  Texts texts_;
  Questions& questions_;
  std::unique_ptr<DeviceTable> table_;
  std::vector<Enclosure> enclosures_;
  std::vector<TreeNode> tree_;
  bool listingFailed_ = false;
  std::map<std::string, RebuildPollState> polls_;
  std::map<std::string, StatusSnapshot> shown_;
  LockPolicy lockPolicy_;
  std::map<std::string, std::shared_ptr<platform::EnclosureLock>> locks_;
  mutable std::mutex activityMutex_;
  mutable Activity activity_;
  // Last: its thread ends before anything it works on goes.
  std::unique_ptr<Worker> worker_;
};

}  // namespace duomark
