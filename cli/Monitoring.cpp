#include "cli/Monitoring.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "cli/DeviceText.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "model/Identifiers.h"

namespace duomark::cli {

namespace {


std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Device text in the plugin's status text: a '|' there would start the performance
// data, so it is escaped as a control is.
std::string PluginText(const std::string& text) {
  std::string out;
  for (const char c : TerminalText(text)) {
    if (c == '|') {
      out += "\\x7c";
    } else {
      out += c;
    }
  }
  return out;
}

// A performance-data label: plugins split the data on blanks, '=' and quotes, so a
// device's serial keeps only letters, digits, '-', '_' and '.'.
std::string PerfLabel(const Monitored& m, const char* what) {
  std::string label = m.serial.empty() ? "enclosure" + std::to_string(m.number) : m.serial;
  for (char& c : label)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      c = '_';
  return "'" + label + "_" + what + "'";
}

// A label value of the exposition format: controls made visible, then its three escapes.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (const char c : TerminalText(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

const char* CheckWord(CheckState state) {
  switch (state) {
    case CheckState::Ok: return "OK";
    case CheckState::Warning: return "WARNING";
    case CheckState::Critical: return "CRITICAL";
    default: return "UNKNOWN";
  }
}

Monitored MonitoredOf(const EnclosureState& state, std::optional<double> rebuildPercent) {
  Monitored m;
  m.number = state.number;
  m.serial = state.serial;
  m.degraded = state.degraded;
  m.broken = state.broken;
  m.rebuilding = state.rebuild.running;
  m.capacityBytes = state.capacityBytes;
  for (int p = 0; p < kDisks; ++p) {
    m.present[static_cast<std::size_t>(p)] = state.disks[static_cast<std::size_t>(p)].present;
    m.diskBytes[static_cast<std::size_t>(p)] = state.disks[static_cast<std::size_t>(p)].bytes;
  }
  m.word = HealthWord(state.health);
  switch (state.health) {
    // What cannot be read is not known to be well.
    case Health::Unreadable: m.state = CheckState::Unknown; break;
    // An enclosure without a disk exports nothing: whatever array it held is gone with them.
    case Health::NoDisks:
    case Health::Broken: m.state = CheckState::Critical; break;
    case Health::Degraded:
    case Health::Rebuilding: m.state = CheckState::Warning; break;
    case Health::Ok: break;
  }
  // A degraded mirror that also rebuilds (or a pair that is both) is as bad as its worst part.
  if (m.broken) m.state = std::max(m.state, CheckState::Critical);
  if (m.degraded || m.rebuilding) m.state = std::max(m.state, CheckState::Warning);
  if (m.rebuilding) m.rebuildPercent = rebuildPercent;
  return m;
}

Monitored MonitoredUnanswered(const std::string& identifier) {
  Monitored m;
  m.serial = IdentifierSerial(identifier);
  m.word = "unreadable";
  m.state = CheckState::Unknown;
  m.answered = false;
  return m;
}

std::vector<Monitored> ObserveAll(Session& session, const std::vector<Enclosure>& chosen,
                                  const std::vector<std::string>& unanswered, std::int64_t nowMs) {
  std::vector<Monitored> all;
  for (const Enclosure& enclosure : chosen) {
    const std::optional<EnclosureState> state = session.Settle(enclosure.key, {}, Writes::None);
    if (!state) continue;
    std::optional<double> percent;
    if (state->rebuild.running) {
      RebuildFollower follower;
      follower.Take(session.Poll(enclosure.key, Writes::None).poll, nowMs);
      percent = follower.Shown().percent;
    }
    all.push_back(MonitoredOf(*state, percent));
  }
  for (const std::string& identifier : unanswered) all.push_back(MonitoredUnanswered(identifier));
  return all;
}

CheckState WorstOf(const std::vector<Monitored>& all) {
  CheckState worst = CheckState::Ok;
  for (const Monitored& m : all) worst = std::max(worst, m.state);
  return worst;
}

std::string CheckLine(const std::vector<Monitored>& all) {
  std::ostringstream line;
  line << CheckWord(WorstOf(all)) << " - " << all.size() << (all.size() == 1 ? " enclosure" : " enclosures");
  // Each state word once, in order of first appearance, naming the enclosures that are not ok.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Monitored*>> byWord;
  for (const Monitored& m : all) {
    if (!byWord.count(m.word)) order.push_back(m.word);
    byWord[m.word].push_back(&m);
  }
  const char* separator = ": ";
  for (const std::string& word : order) {
    const auto& group = byWord[word];
    line << separator << group.size() << " " << word;
    separator = ", ";
    if (word == "ok") continue;
    const char* inner = " (";
    for (const Monitored* m : group) {
      line << inner << "SN " << PluginText(m->serial);
      if (m->rebuildPercent) line << " " << Percent(*m->rebuildPercent) << " %";
      inner = ", ";
    }
    line << ")";
  }
  const char* perfSeparator = " | ";
  for (const Monitored& m : all) {
    line << perfSeparator;
    perfSeparator = " ";
    // Of a bridge that did not answer nothing is known: U, the value that cannot be determined.
    if (!m.answered) {
      line << PerfLabel(m, "rebuild") << "=U;;;0;100 " << PerfLabel(m, "capacity") << "=U;;;0 " << PerfLabel(m, "disks")
           << "=U;;;0;2";
      continue;
    }
    line << PerfLabel(m, "rebuild") << "=" << Percent(m.rebuildPercent.value_or(0.0)) << "%;;;0;100 "
         << PerfLabel(m, "capacity") << "=" << m.capacityBytes.value_or(0) << "B;;;0 " << PerfLabel(m, "disks") << "="
         << (m.present[0] ? 1 : 0) + (m.present[1] ? 1 : 0) << ";;;0;2";
  }
  return line.str();
}

std::string PrometheusText(const std::vector<Monitored>& all) {
  std::ostringstream out;
  const auto family = [&](const char* name, const char* help) {
    out << "# HELP " << name << " " << help << "\n# TYPE " << name << " gauge\n";
  };
  const auto labels = [](const Monitored& m) {
    // A bridge that did not answer has no number: its label is empty, as if absent.
    return "serial=\"" + LabelValue(m.serial) + "\",enclosure=\"" + (m.number > 0 ? std::to_string(m.number) : "") +
           "\"";
  };
  family("duomark_array_state", "1 for the state the enclosure's array is in (ok, degraded, broken, rebuilding, no disks, unreadable).");
  for (const Monitored& m : all) out << "duomark_array_state{" << labels(m) << ",state=\"" << LabelValue(m.word) << "\"} 1\n";
  // Of a bridge that did not answer only its state is known; the rest would be made up.
  std::vector<const Monitored*> known;
  for (const Monitored& m : all)
    if (m.answered) known.push_back(&m);
  family("duomark_array_degraded", "1 when the mirror misses a member or its members disagree.");
  for (const Monitored* m : known) out << "duomark_array_degraded{" << labels(*m) << "} " << (m->degraded ? 1 : 0) << "\n";
  family("duomark_array_broken", "1 when a RAID 0 or SPAN misses a member or its members disagree.");
  for (const Monitored* m : known) out << "duomark_array_broken{" << labels(*m) << "} " << (m->broken ? 1 : 0) << "\n";
  family("duomark_array_rebuilding", "1 while the enclosure rebuilds its mirror.");
  for (const Monitored* m : known) out << "duomark_array_rebuilding{" << labels(*m) << "} " << (m->rebuilding ? 1 : 0) << "\n";
  family("duomark_rebuild_ratio", "How far the running rebuild has come, 0 to 1 (0 when none runs).");
  for (const Monitored* m : known) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f", m->rebuildPercent.value_or(0.0) / 100.0);
    out << "duomark_rebuild_ratio{" << labels(*m) << "} " << ratio << "\n";
  }
  family("duomark_array_capacity_bytes", "Bytes of the array the enclosure exports (0 without an array).");
  for (const Monitored* m : known) out << "duomark_array_capacity_bytes{" << labels(*m) << "} " << m->capacityBytes.value_or(0) << "\n";
  family("duomark_disk_present", "1 when the disk is in its slot.");
  for (const Monitored* m : known)
    for (int p = 0; p < 2; ++p)
      out << "duomark_disk_present{" << labels(*m) << ",disk=\"" << p + 1 << "\"} " << (m->present[static_cast<std::size_t>(p)] ? 1 : 0) << "\n";
  family("duomark_disk_capacity_bytes", "Bytes of the disk (0 when absent or unread).");
  for (const Monitored* m : known)
    for (int p = 0; p < 2; ++p)
      out << "duomark_disk_capacity_bytes{" << labels(*m) << ",disk=\"" << p + 1 << "\"} "
          << m->diskBytes[static_cast<std::size_t>(p)].value_or(0) << "\n";
  return out.str();
}

}  // namespace duomark::cli
