/*
 * Runs handed-over work on one thread, with the caller waiting through a WaitHost. Run queues a
 * task on work_ and wakes Loop, which performs tasks in order and wakes the host after each one.
 * The host's done check drains steps_, which OnWaitingThread fills from inside a task, so that the
 * waiting thread runs them. Both queues and every task's done flag are guarded by mutex_ and
 * signalled through changed_.
 */
#include "session/Worker.h"

#include <utility>

namespace duomark {

void BlockingWaitHost::Wait(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The count is read before unlocking, so a Wake that lands while done() runs still ends the
    // wait below.
    const std::uint64_t seen = wakes_;
    lock.unlock();
    if (done()) return;
    lock.lock();
    woken_.wait(lock, [&] { return wakes_ != seen; });
  }
}

void BlockingWaitHost::Wake() {
  {
    std::lock_guard lock(mutex_);
    ++wakes_;
  }
  woken_.notify_all();
}

Worker::Worker(WaitHost* host) : host_(host != nullptr ? *host : blockingHost_), thread_([this] { Loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Worker::Loop() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      // Once stopping is set, queued work still drains; the loop returns only when work_ is empty.
      if (work_.empty()) return;
      task = std::move(work_.front());
      work_.pop_front();
    }
    Perform(*task);
    host_.Wake();
  }
}

void Worker::Perform(Task& task) {
  try {
    task.run();
  } catch (...) {
    task.error = std::current_exception();
  }
  // done is set under mutex_ so that the changed_ waiter in OnWaitingThread sees it.
  std::lock_guard lock(mutex_);
  task.done = true;
}

void Worker::Run(const std::function<void()>& work) {
  // Queuing here would leave the worker waiting on itself.
  if (OnWorkerThread()) {
    work();
    return;
  }
  auto task = std::make_shared<Task>();
  task->run = work;
  {
    std::lock_guard lock(mutex_);
    work_.push_back(task);
  }
  changed_.notify_all();
  host_.Wait([&] { return RunStepsAndCheck(task); });
  if (task->error) std::rethrow_exception(task->error);
}

bool Worker::RunStepsAndCheck(const std::shared_ptr<Task>& task) {
  for (;;) {
    std::shared_ptr<Task> step;
    {
      std::lock_guard lock(mutex_);
      if (steps_.empty()) return task->done;
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    Perform(*step);
    // Wakes the worker blocked in OnWaitingThread on this step.
    changed_.notify_all();
  }
}

void Worker::OnWaitingThread(const std::function<void()>& step) {
  if (!OnWorkerThread()) {
    step();
    return;
  }
  auto handed = std::make_shared<Task>();
  handed->run = step;
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(handed);
  }
  // The waiting thread picks up the step only when its done check runs again.
  host_.Wake();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return handed->done; });
  lock.unlock();
  if (handed->error) std::rethrow_exception(handed->error);
}

}  // namespace duomark
