/*
 * Registers every benchmark group and holds the table of reported figures, each row naming a run,
 * the counter to read, a label, a unit, a factor for the raw counter and a target. Rows() builds
 * that table once; TargetText prints a row's target, Judge compares a figure with it, and
 * VerdictText prints the verdict. Rows for the window benchmarks are always in the table, though
 * those benchmarks register only in a build that defines DUOMARK_BENCH_WITH_WINDOW.
 */
#include "bench/Registry.h"

#include <cstdio>
#include <string>
#include <utility>

namespace duomark::bench {

void RegisterAll() {
  RegisterDiscoveryBenchmarks();
  RegisterCommandCountBenchmarks();
  RegisterStatusBenchmarks();
#if defined(DUOMARK_BENCH_WITH_WINDOW)
  RegisterStatusApplyBenchmarks();
  RegisterWindowStallBenchmarks();
#endif
  RegisterRebuildBenchmarks();
  RegisterStartupBenchmarks();
}

namespace {

// Default rebuild rate of an emulated enclosure (sectors per second): the copy must
// keep up with it, or a demo rebuild lags behind its own progress report.
constexpr double kEmulatedRebuildRate = 8'000'000;
constexpr double kNsPerMs = 1e6;

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  // Run names follow the benchmark library's "name/argument" form, so "discovery_cpu/16" is the
  // 16-enclosure run registered with Arg(16).
  for (const char* n : {"1", "16", "256"}) {
    rows.push_back({std::string("discovery_cpu/") + n, "program_us_per_command",
                    std::string("discovery, ") + n + " enclosures: program CPU per command", "us", 1.0,
                    TargetKind::Below, 1.0});
  }
  // With no enclosure, the refresh figure shows only the fixed cost of a refresh, so the row
  // carries no target.
  rows.push_back({"discovery_cpu/0", "program_us_per_refresh", "refresh with no enclosure: program CPU", "us",
                  1.0, TargetKind::Info, 0});
  for (const char* n : {"1", "16", "256"}) {
    // Only the 256-enclosure run must stay within 1.02 x; the 1 and 16 runs are shown for
    // comparison.
    const bool target = std::string(n) == "256";
    const std::string run = std::string("discovery_latency/") + n;
    const std::string what = std::string("discovery, ") + n + " enclosures: time / ";
    rows.push_back({run, "ratio_to_latency", what + "(commands x 1 ms)", "x", 1.0,
                    target ? TargetKind::AtMost : TargetKind::Info, 1.02});
    rows.push_back({run, "ratio_to_calls", what + "time inside the calls", "x", 1.0,
                    target ? TargetKind::AtMost : TargetKind::Info, 1.02});
    rows.push_back({run, "sleep_ratio", "  (this machine: a bare 1 ms sleep / 1 ms)", "x", 1.0, TargetKind::Info, 0});
  }
  for (const char* op : {"discovery_16_mirrors", "discovery_demo_set", "status_update_lone_member", "create",
                         "delete", "rebuild_request", "rebuild_poll", "hot_swap_check"}) {
    // CountCalls sets the ratio to 1.0 only when every entry matches; a NaN ratio never equals
    // 1.0, so it is judged missed.
    rows.push_back({std::string("commands/") + op, "ratio", std::string("library calls / minimum: ") + op, "x",
                    1.0, TargetKind::Exactly, 1.0});
  }
  // The factor turns nanoseconds into multiples of a 1 ms command: a real_ns of 250000 gives 0.25
  // x.
  rows.push_back({"status_view", "real_ns", "status view computation per update / 1 ms command", "x",
                  1.0 / kNsPerMs, TargetKind::Info, 0});
  rows.push_back({"status_apply", "apply_ns", "status view onto the widgets per update / 1 ms command", "x",
                  1.0 / kNsPerMs, TargetKind::Info, 0});
  rows.push_back({"status_apply", "apply_and_paint_ns", "  the same with the repaint it causes / 1 ms command", "x",
                  1.0 / kNsPerMs, TargetKind::Info, 0});
  for (const auto& [run, what] :
       {std::pair{"window_stall/create_10ms_per_command", "create, each command 10 ms"},
        std::pair{"window_stall/create_one_command_held_5s", "the same, one command held 5 s"}}) {
    rows.push_back({run, "stall_ms", std::string("window's longest stall: ") + what, "ms", 1.0, TargetKind::Below,
                    50});
    rows.push_back({run, "operation_ms", "  (the operation itself)", "ms", 1.0, TargetKind::Info, 0});
  }
  rows.push_back({"startup", "time_ratio_text", "start-up to first whole frame / bare window with text", "x", 1.0,
                  TargetKind::AtMost, 1.3});
  rows.push_back({"startup", "memory_ratio_text", "resident memory after start-up / bare window with text", "x",
                  1.0, TargetKind::AtMost, 1.2});
  rows.push_back({"startup", "first_frame_ratio_text", "  (first frame, still discovering / the same)", "x", 1.0,
                  TargetKind::Info, 0});
  rows.push_back({"startup", "time_ratio", "  (start-up / bare Qt window without text)", "x", 1.0, TargetKind::Info,
                  0});
  rows.push_back({"startup", "memory_ratio", "  (memory / bare Qt window without text)", "x", 1.0, TargetKind::Info,
                  0});
  // A copy of 8,000,000 sectors per second scales to 1.0 and just meets the target.
  rows.push_back({"rebuild_copy", "sectors_per_second", "emulator rebuild copy / default rebuild rate", "x",
                  1.0 / kEmulatedRebuildRate, TargetKind::AtLeast, 1.0});
  return rows;
}

}  // namespace

const std::vector<Row>& Rows() {
  // Built on the first call and kept for the rest of the process.
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

std::string TargetText(const Row& row) {
  // A text longer than 47 characters is cut short by snprintf; an AtMost row with target 1.02 and
  // unit "x" gives "<= 1.02 x".
  char text[48];
  const char* op = "";
  switch (row.kind) {
    case TargetKind::Below: op = "< "; break;
    case TargetKind::AtMost: op = "<= "; break;
    case TargetKind::Exactly: op = "= "; break;
    case TargetKind::AtLeast: op = ">= "; break;
    // A row with no target shows "-" and skips the formatting below.
    case TargetKind::Info: return "-";
  }
  std::snprintf(text, sizeof text, "%s%g %s", op, row.target, row.unit);
  return text;
}

Verdict Judge(const Row& row, double figure) {
  switch (row.kind) {
    case TargetKind::Below: return figure < row.target ? Verdict::Met : Verdict::Missed;
    case TargetKind::AtMost: return figure <= row.target ? Verdict::Met : Verdict::Missed;
    // Exact comparison suits the count ratios, which are exactly 1.0 when every entry matches.
    case TargetKind::Exactly: return figure == row.target ? Verdict::Met : Verdict::Missed;
    case TargetKind::AtLeast: return figure >= row.target ? Verdict::Met : Verdict::Missed;
    case TargetKind::Info: break;
  }
  // Info rows, and any kind not handled above, get no verdict.
  return Verdict::Info;
}

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::Met: return "yes";
    case Verdict::Missed: return "NO";
    case Verdict::Info: break;
  }
  // A row with no verdict prints an empty cell.
  return "";
}

}  // namespace duomark::bench
