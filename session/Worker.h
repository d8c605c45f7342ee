// The one thread on which a session talks to the bridge.
//
// The library is never called from two threads: every piece of work runs here, one
// after the other, in the order it was handed over. The thread that hands work over
// waits for it, in its host's way: the window goes on handling its events (it keeps
// drawing), a program without events simply blocks. A piece of work that needs the
// waiting thread (a question is the window's to ask) hands a step back to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace duomark {

// How the thread that handed work over spends the wait.
class WaitHost {
 public:
  virtual ~WaitHost() = default;
  // Returns once `done()` holds; may handle the thread's own events in between. `done`
  // also runs the steps handed back to this thread, so it is called again after Wake().
  virtual void Wait(const std::function<bool()>& done) = 0;
  // From any thread: `done()` may have changed, or a step waits. Wait() must look again.
  virtual void Wake() = 0;
};

// Blocks the waiting thread until it is woken.
class BlockingWaitHost : public WaitHost {
 public:
  void Wait(const std::function<bool()>& done) override;
  void Wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  // Counts the wakes: a waiter that saw one number misses no wake after it, however
  // many threads wait on the same host.
  std::uint64_t wakes_ = 0;
};

class Worker {
 public:
  // `host` outlives the worker; null: the waiting thread blocks.
  explicit Worker(WaitHost* host = nullptr);
  // Ends the thread. No work may be running: Run() waits for its own.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `work` on the worker thread, after all work handed over before it, and returns
  // when it is done; what it throws is thrown here. On the worker thread itself it runs
  // at once.
  void Run(const std::function<void()>& work);

  // From inside a piece of work: runs `step` on the thread waiting for that work and
  // returns when it is done; what it throws is thrown here. Elsewhere it runs at once.
  void OnWaitingThread(const std::function<void()>& step);

  bool OnWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Task {
    std::function<void()> run;
    bool done = false;
    std::exception_ptr error;
  };
  void Loop();
  // Runs `task` here, keeps what it throws, and marks it done.
  void Perform(Task& task);
  // Runs the steps handed back so far; true when `task` is done.
  bool RunStepsAndCheck(const std::shared_ptr<Task>& task);

  BlockingWaitHost blockingHost_;
  WaitHost& host_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Task>> work_;   // for the worker thread
  std::deque<std::shared_ptr<Task>> steps_;  // for the waiting thread
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace duomark
