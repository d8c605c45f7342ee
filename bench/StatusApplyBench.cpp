// The widget half of the status update: a computed status copied onto the main
// window's controls (offscreen), and the same with the repaint it causes. The
// window is built as the program builds it and discovers the emulator's demo set;
// the updates alternate between its healthy enclosures, so every one changes texts.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/WindowSupport.h"
#include "session/Session.h"

namespace duomark::bench {
namespace {

void StatusApply(benchmark::State& state) {
  TempFolder folder;
  AddDemoSet(folder.Path());
  UseFolder use(folder.Path());
  PrivateRuntime runtime;
  BindEmulatedLibrary();

  AnsweringPrompter prompter(false);
  std::unique_ptr<app::MainWindow> window = StartWindow(prompter);
  if (!window || window->session().Enclosures().empty()) {
    state.SkipWithError("the window found no enclosure");
    return;
  }
  QCoreApplication::processEvents();

  std::vector<StatusSnapshot> views;
  Session& session = window->session();
  for (const Enclosure& enclosure : std::vector<Enclosure>(session.Enclosures())) {
    if (session.RecordOf(enclosure.key)->Degraded) continue;  // its warning box would stop the loop
    auto view = session.Settle(enclosure.key, {}, Writes::None);
    if (view) views.push_back(view->display);
  }
  if (views.size() < 2) {
    state.SkipWithError("fewer than two enclosures to switch between");
    return;
  }

  std::int64_t applyNs = 0;
  std::int64_t withPaintNs = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int64_t start = MonotonicNs();
    window->showStatus(views[i++ % views.size()]);
    const std::int64_t applied = MonotonicNs();
    QCoreApplication::processEvents();
    applyNs += applied - start;
    withPaintNs += MonotonicNs() - start;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["apply_ns"] = static_cast<double>(applyNs) / n;
  state.counters["apply_and_paint_ns"] = static_cast<double>(withPaintNs) / n;
  window->close();
}

}  // namespace

void RegisterStatusApplyBenchmarks() {
  auto* b = benchmark::RegisterBenchmark("status_apply", StatusApply)->Unit(benchmark::kMicrosecond);
  if (QuickMode()) b->Iterations(20);
}

}  // namespace duomark::bench
