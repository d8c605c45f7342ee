// The session's worker thread: the bridge is only ever called from it, one piece of work
// at a time, and what a piece of work asks goes back to the thread waiting for it.
#include "session/Worker.h"

#include "session/Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace duomark {
namespace {

TEST(Worker, RunsWorkOnItsOwnThreadAndThrowsItsErrorsBackToTheCaller) {
  Worker worker;
  std::thread::id ranOn;
  worker.Run([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_THROW(worker.Run([] { throw std::runtime_error("the bridge failed"); }), std::runtime_error);
  // An error leaves the thread working.
  int after = 0;
  worker.Run([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

// Two callers: the second's work starts only once the first's is over.
TEST(Worker, WorkOfTwoCallersNeverOverlaps) {
  Worker worker;
  std::mutex mutex;
  std::vector<std::string> events;
  const auto record = [&](const char* event) {
    std::lock_guard lock(mutex);
    events.emplace_back(event);
  };
  std::atomic<bool> firstStarted{false};
  std::atomic<bool> secondCalling{false};
  std::thread first([&] {
    worker.Run([&] {
      record("first starts");
      firstStarted = true;
      while (!secondCalling) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      record("first ends");
    });
  });
  while (!firstStarted) std::this_thread::yield();
  secondCalling = true;
  worker.Run([&] { record("second"); });
  first.join();
  EXPECT_EQ(events, (std::vector<std::string>{"first starts", "first ends", "second"}));
}

TEST(Worker, AStepGoesBackToTheWaitingThreadAndItsErrorToTheWork) {
  Worker worker;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id stepOn;
  bool errorReachedTheWork = false;
  bool nestedRanAtOnce = false;
  worker.Run([&] {
    worker.OnWaitingThread([&] { stepOn = std::this_thread::get_id(); });
    try {
      worker.OnWaitingThread([] { throw std::runtime_error("no answer"); });
    } catch (const std::runtime_error&) {
      errorReachedTheWork = true;
    }
    // Work handed over from the worker itself runs there and then: waiting for it
    // would wait for ever.
    worker.Run([&] { nestedRanAtOnce = worker.OnWorkerThread(); });
  });
  EXPECT_EQ(stepOn, caller);
  EXPECT_TRUE(errorReachedTheWork);
  EXPECT_TRUE(nestedRanAtOnce);
  // Outside any work, a step simply runs.
  bool ran = false;
  worker.OnWaitingThread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// The host decides how the caller spends the wait: here it counts its turns.
class CountingHost : public WaitHost {
 public:
  void Wait(const std::function<bool()>& done) override { blocking_.Wait([&] { ++turns; return done(); }); }
  void Wake() override { blocking_.Wake(); }
  std::atomic<int> turns{0};

 private:
  BlockingWaitHost blocking_;
};

TEST(Worker, TheCallerWaitsInItsHostsWay) {
  CountingHost host;
  Worker worker(&host);
  std::thread::id stepOn;
  worker.Run([&] { worker.OnWaitingThread([&] { stepOn = std::this_thread::get_id(); }); });
  EXPECT_EQ(stepOn, std::this_thread::get_id());
  EXPECT_GE(host.turns.load(), 2);  // once for the step, once to see the work done
}

// The line the window shows while it waits, in the texts' language and word order.
TEST(Activity, IsToldInTheTextsOfTheWindow) {
  using Doing = Activity::Doing;
  const Texts english;
  struct Case {
    Activity activity;
    const char* told;
  };
  const Case cases[] = {
      {{Doing::Nothing, 0, 0, 0}, "Waiting for the bridge"},
      {{Doing::Querying, 0, 0, 0}, "Asking the bridge"},
      {{Doing::Reading, 0, 0, 0}, "Reading"},
      {{Doing::Reading, 1, 2, 9}, "Reading disk 1, 2 of 9"},
      {{Doing::Writing, 2, 37, 135}, "Writing disk 2, 37 of 135"},
      {{Doing::Restarting, 0, 5, 5}, "Restarting the enclosure, 5 of 5"},
      {{Doing::WaitingForLock, 0, 0, 0}, "Waiting for another program to finish with the enclosure"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeActivity(c.activity, english), c.told);

  Texts other;
  other.BusyWritingDisk = "Festplatte %1 schreiben";
  other.BusyCount = "[%2/%3] %1";
  EXPECT_EQ(DescribeActivity({Doing::Writing, 2, 37, 135}, other), "[37/135] Festplatte 2 schreiben");
}

}  // namespace
}  // namespace duomark
