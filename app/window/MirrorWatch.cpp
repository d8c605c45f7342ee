/*
 * Reports which mirrors not on screen have newly turned degraded: each check rereads every
 * enclosure's record, rebuilds the set of degraded keys, and returns only those missing from the
 * previous check's set. The timer only raises due at the hot-swap interval.
 */
#include "app/window/MirrorWatch.h"

#include "model/RebuildPoll.h"

namespace duomark::app {

bool SeenDegraded(const DeviceRecord& record) {
  if (record.Degraded) return true;
  return record.Mode == kModeRaid1 && record.Ports[0].Present != record.Ports[1].Present;
}

MirrorWatch::MirrorWatch() {
  timer_.setInterval(kHotSwapIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &MirrorWatch::due);
}

std::vector<Enclosure> MirrorWatch::check(Session& session, const std::string& shown) {
  std::vector<Enclosure> newly;
  std::set<std::string> degraded;
  for (const Enclosure& enclosure : session.Enclosures()) {
    std::optional<DeviceRecord> record = session.RecordOf(enclosure.key);
    if (!record || (record->Mode != kModeRaid1 && !record->Degraded)) continue;
    if (enclosure.key != shown) {
      // Enclosures not shown are checked with Writes::None and then read again, because the check
      // may change their record.
      session.CheckHotSwap(enclosure.key, Writes::None);
      record = session.RecordOf(enclosure.key);
      if (!record) continue;
    }
    if (!SeenDegraded(*record)) continue;
    degraded.insert(enclosure.key);
    // The shown one has its own warning.
    if (started_ && enclosure.key != shown && degraded_.count(enclosure.key) == 0) newly.push_back(enclosure);
  }
  // Replacing the whole set means a mirror that recovers is reported again if it degrades later.
  degraded_ = std::move(degraded);
  started_ = true;
  return newly;
}

}  // namespace duomark::app
