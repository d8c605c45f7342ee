// The hot-swap watch of the mirrors the window does not show. Each is checked on the
// watch's schedule without writing: the handling of a pulled disk, and the status
// update's stamp on a degraded survivor, belong to the enclosure the user chose and run
// when it is chosen. A mirror newly degraded is told once; the list marks it meanwhile.
#pragma once

#include <QObject>
#include <QTimer>
#include <set>
#include <string>
#include <vector>

#include "session/Session.h"

namespace duomark::app {

// A mirror with a member missing is degraded before any discovery says so.
bool SeenDegraded(const DeviceRecord& record);

class MirrorWatch : public QObject {
  Q_OBJECT

 public:
  MirrorWatch();

  // Checks every attached mirror but `shown` (whose own watch writes); returns those
  // degraded since the last check. The first check only learns what is degraded already.
  std::vector<Enclosure> check(Session& session, const std::string& shown);
  QTimer& timer() { return timer_; }

 Q_SIGNALS:
  void due();

 private:
  QTimer timer_;
  std::set<std::string> degraded_;
  bool started_ = false;
};

}  // namespace duomark::app
