// The window's event loop while an operation runs: the longest time it went without
// handling an event. A 1 ms timer stands for the repaints and input the window must
// keep answering; the longest gap between its ticks, from just before the click on
// "Create RAID / Apply" until the operation is over, is the stall. The operation is a
// RAID 0 created over a healthy mirror (135 commands), every command taking 10 ms,
// once as it is and once with one configuration write held for 5 s, as a failing disk
// holds it. The window is built as the program builds it, over the emulator.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "bench/BenchSupport.h"
#include "bench/WindowSupport.h"
#include "ui_MainWindow.h"

namespace duomark::bench {
namespace {

// The longest time between two ticks of a 1 ms timer, while it runs.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    longestNs_ = 0;
    clock_.start();
    lastNs_ = clock_.nsecsElapsed();
    timer_.start();
  }
  // The longest stall in milliseconds, counting the time since the last tick.
  double Stop() {
    Tick();
    timer_.stop();
    return static_cast<double>(longestNs_) / 1e6;
  }

 private:
  void Tick() {
    const qint64 now = clock_.nsecsElapsed();
    longestNs_ = std::max(longestNs_, now - lastNs_);
    lastNs_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 lastNs_ = 0;
  qint64 longestNs_ = 0;
};

// Runs the event loop for `ms`.
void RunEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

void CreateStall(benchmark::State& state, bool holdOneCommand) {
  // Quick mode only proves that the measure works: short commands, a short hold.
  const std::int64_t latencyUs = QuickMode() ? 1'000 : 10'000;
  const std::int64_t holdMs = QuickMode() ? 200 : 5'000;
  TempFolder folder;
  AddEnclosures(folder.Path(), EnclosureKind::HealthyMirror, 1, latencyUs);
  UseFolder use(folder.Path());
  PrivateRuntime runtime;
  BindEmulatedLibrary();

  AnsweringPrompter prompter(true);
  std::unique_ptr<app::MainWindow> window = StartWindow(prompter);
  if (!window) {
    state.SkipWithError("the window found no enclosure");
    return;
  }
  auto& u = window->ui();
  u.raid0Choice->click();
  if (!u.applyButton->isEnabled()) {
    state.SkipWithError("the window does not offer RAID 0");
    return;
  }
  if (holdOneCommand) HoldCommand(folder.Path(), 1, "config-write", 2, holdMs);

  StallMeter meter;
  double stallMs = 0;
  double operationMs = 0;
  std::int64_t commands = 0;
  for (auto _ : state) {
    const std::int64_t before = Meter().Counts().Total();
    meter.Start();
    RunEventsFor(20);
    QElapsedTimer operation;
    operation.start();
    u.applyButton->click();
    // The click returns once the operation is over, whether the window waited for it
    // inside the click or kept its events going meanwhile.
    operationMs = static_cast<double>(operation.nsecsElapsed()) / 1e6;
    RunEventsFor(20);
    stallMs = meter.Stop();
    commands = Meter().Counts().Total() - before;
  }
  state.counters["stall_ms"] = stallMs;
  state.counters["operation_ms"] = operationMs;
  state.counters["library_calls"] = static_cast<double>(commands);
  window->close();
}

}  // namespace

void RegisterWindowStallBenchmarks() {
  benchmark::RegisterBenchmark("window_stall/create_10ms_per_command",
                               [](benchmark::State& state) { CreateStall(state, false); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("window_stall/create_one_command_held_5s",
                               [](benchmark::State& state) { CreateStall(state, true); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace duomark::bench
