// Linked into both start-up probes: when the first top-level window has painted
// its first frame, prints the moment (CLOCK_MONOTONIC, comparable across processes),
// the resident memory and the window's size on one line, and ends the process at
// once. Its shutdown is no part of start-up.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

class FirstFrameWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && widget->isVisible()) {
        seen_ = true;
        const QSize size = widget->size();
        const QByteArray kind = widget->metaObject()->className();
        // Queued: runs once this paint and the flush of the frame that follows are done.
        QMetaObject::invokeMethod(
            this,
            [size, kind] {
              timespec now{};
              ::clock_gettime(CLOCK_MONOTONIC, &now);
              std::printf("frame_ns=%lld rss_kb=%lld size=%dx%d class=%s\n",
                          static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, ResidentKb(),
                          size.width(), size.height(), kind.constData());
              std::fflush(stdout);
              ::_exit(0);
            },
            Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  bool seen_ = false;
};

void InstallFirstFrameWatcher() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new FirstFrameWatcher(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstFrameWatcher)
