// Start-up of the window program next to a bare Qt window, both started here one
// after the other: time from process start to the first whole frame shown (offscreen,
// the program on the emulator's demo set: the frame that shows its first discovery),
// and resident memory at that moment; the bare window once empty and once showing one
// line of text, which brings in the fonts. Each probe prints its line from inside
// (FirstFrame.cpp); medians of a few alternating runs are compared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace duomark::bench {
namespace {

constexpr const char* kProgramProbe = "duomark-program-startup-probe";
constexpr const char* kBareProbe = "duomark-bare-window-probe";
constexpr const char* kMainWindowClass = "duomark::app::MainWindow";

struct Frame {
  double ms = 0;  // the first whole frame, from just before the process was started
  double firstMs = 0;  // the very first frame (the window may still be at work)
  double rssMb = 0;
  std::string size;
  std::string windowClass;
};

std::string ExecutableFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Starts `path` with `args` and the extra environment, reads its one line, and
// waits for it. Nullopt when it did not report a frame.
std::optional<Frame> RunProbe(const std::string& path, const std::vector<std::string>& args,
                              const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool overridden = std::any_of(extraEnv.begin(), extraEnv.end(),
                                        [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; });
    if (!overridden) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = {path};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  pid_t pid = 0;
  const std::int64_t start = MonotonicNs();
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  long long frameNs = 0;
  long long rssKb = 0;
  long long firstNs = 0;
  char size[32] = {};
  char windowClass[128] = {};
  if (std::sscanf(out.c_str(), "frame_ns=%lld rss_kb=%lld first_frame_ns=%lld size=%31s class=%127s", &frameNs,
                  &rssKb, &firstNs, size, windowClass) != 5) {
    return std::nullopt;
  }
  return Frame{static_cast<double>(frameNs - start) / 1e6, static_cast<double>(firstNs - start) / 1e6,
               static_cast<double>(rssKb) / 1024.0, size, windowClass};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Startup(benchmark::State& state) {
  const std::string folder = ExecutableFolder();
  const std::string program = folder + "/" + kProgramProbe;
  const std::string bare = folder + "/" + kBareProbe;

  TempFolder demo;
  AddDemoSet(demo.Path());
  // A private runtime folder: the single-instance marker of this program must not
  // meet one of a window running elsewhere on the machine.
  TempFolder runtime;
  const std::vector<std::string> env = {"DUOMARK_EMU_DIR=" + demo.Path(), "XDG_RUNTIME_DIR=" + runtime.Path(),
                                        "QT_QPA_PLATFORM=offscreen"};

  const int pairs = QuickMode() ? 1 : 7;
  std::vector<double> programMs, programFirstMs, bareMs, programMb, bareMb, textMs, textMb;
  for (auto _ : state) {
    // The first pair only warms the file cache; the main window's size sets the bare one's.
    const auto first = RunProbe(program, {}, env);
    if (!first || first->windowClass != kMainWindowClass) {
      state.SkipWithError("the program showed no main window");
      return;
    }
    for (int i = 0; i <= pairs; ++i) {
      const auto p = RunProbe(program, {}, env);
      const auto b = RunProbe(bare, {first->size}, env);
      const auto t = RunProbe(bare, {first->size, "Tarnwick Duomark 2"}, env);
      if (!p || !b || !t || p->windowClass != kMainWindowClass) {
        state.SkipWithError("a probe reported no frame");
        return;
      }
      if (i == 0) continue;
      programMs.push_back(p->ms);
      programFirstMs.push_back(p->firstMs);
      bareMs.push_back(b->ms);
      programMb.push_back(p->rssMb);
      bareMb.push_back(b->rssMb);
      textMs.push_back(t->ms);
      textMb.push_back(t->rssMb);
    }
  }
  state.counters["program_ms"] = Median(programMs);
  state.counters["program_first_frame_ms"] = Median(programFirstMs);
  state.counters["text_ms"] = Median(textMs);
  state.counters["bare_ms"] = Median(bareMs);
  state.counters["time_ratio"] = Median(programMs) / Median(bareMs);
  state.counters["program_rss_mb"] = Median(programMb);
  state.counters["text_rss_mb"] = Median(textMb);
  state.counters["bare_rss_mb"] = Median(bareMb);
  state.counters["memory_ratio"] = Median(programMb) / Median(bareMb);
  // The same against a bare window that shows one line of text: what the fonts cost.
  state.counters["time_ratio_text"] = Median(programMs) / Median(textMs);
  // The window is on screen before its first discovery is shown.
  state.counters["first_frame_ratio_text"] = Median(programFirstMs) / Median(textMs);
  state.counters["memory_ratio_text"] = Median(programMb) / Median(textMb);
}

}  // namespace

void RegisterStartupBenchmarks() {
  // Built only where the window program is built.
  if (!std::filesystem::exists(ExecutableFolder() + "/" + kProgramProbe)) return;
  benchmark::RegisterBenchmark("startup", Startup)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace duomark::bench
