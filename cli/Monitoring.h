// What `duomark check` and `status --format prometheus` make of the enclosures: the
// conventions of monitoring plugins (one status line, exit code, performance data) and
// the text exposition format of metrics. Both only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/Session.h"

namespace duomark::cli {

// The exit codes of a monitoring plugin.
enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
const char* CheckWord(CheckState state);  // "OK", "WARNING", "CRITICAL", "UNKNOWN"

// One enclosure as the monitoring sees it.
struct Monitored {
  int number = 0;                      // 0: not in the list (its bridge did not answer)
  std::string serial;
  std::string word;                    // ok, degraded, broken, rebuilding, no disks, unreadable
  CheckState state = CheckState::Ok;
  std::optional<double> rebuildPercent;
  std::optional<std::uint64_t> capacityBytes;
  std::array<bool, 2> present{};
  std::array<std::optional<std::uint64_t>, 2> diskBytes{};
  bool degraded = false, broken = false, rebuilding = false;
  // False for a listed bridge that did not answer: nothing but its serial is known.
  bool answered = true;
};
// `rebuildPercent` is what a read-only poll read of a rebuilding enclosure.
Monitored MonitoredOf(const EnclosureState& state, std::optional<double> rebuildPercent);
// A listed bridge that did not answer (Session::Unanswered): unreadable, UNKNOWN.
Monitored MonitoredUnanswered(const std::string& identifier);

// The chosen enclosures, each settled and (when rebuilding) polled without a write,
// then the bridges that did not answer.
std::vector<Monitored> ObserveAll(Session& session, const std::vector<Enclosure>& chosen,
                                  const std::vector<std::string>& unanswered, std::int64_t nowMs);

// The worst state of all, OK for none.
CheckState WorstOf(const std::vector<Monitored>& all);
// "OK - 4 enclosures: 3 ok, 1 rebuilding 37.2 % | 'EMU1_rebuild'=0%;;;0;100 ...".
std::string CheckLine(const std::vector<Monitored>& all);

// Metrics for node_exporter's textfile collector, labelled by serial (and disk).
std::string PrometheusText(const std::vector<Monitored>& all);

}  // namespace duomark::cli
