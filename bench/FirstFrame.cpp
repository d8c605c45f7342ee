// Linked into both start-up probes: when the first top-level window has painted its
// first whole frame, prints the moment (CLOCK_MONOTONIC, comparable across processes),
// the resident memory, the moment of its very first frame, the window's size and class
// and, last, the texts of its labels and buttons on one line, and ends the process at
// once. Its shutdown is no part of start-up. A window with a "busy" property that is
// true (the main window, before its first discovery is shown) has not painted a whole
// frame yet. The install tests preload it into the installed window.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStringList>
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

// Label and button texts joined by "|", on one line.
QByteArray TextsOf(const QWidget* window) {
  QStringList texts;
  for (const QLabel* label : window->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (!button->text().isEmpty()) texts << button->text();
  return texts.join(QLatin1Char('|')).replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8();
}

class FirstFrameWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      // Any widget's paint goes into its window's next frame.
      QWidget* widget = static_cast<QWidget*>(watched)->window();
      if (widget->isVisible()) {
        if (firstNs_ == 0) firstNs_ = NowNs();
        if (widget->property("busy").toBool()) return false;
        seen_ = true;
        const QSize size = widget->size();
        const QByteArray kind = widget->metaObject()->className();
        // Queued: runs once this paint and the flush of the frame that follows are done.
        QMetaObject::invokeMethod(
            this,
            [size, kind, first = firstNs_, window = QPointer<QWidget>(widget)] {
              const long long now = NowNs();
              const long long rss = ResidentKb();
              // Gathered after the moment and the memory are taken, so as not to count.
              const QByteArray texts = window ? TextsOf(window) : QByteArray();
              std::printf("frame_ns=%lld rss_kb=%lld first_frame_ns=%lld size=%dx%d class=%s texts=%s\n", now, rss,
                          first, size.width(), size.height(), kind.constData(), texts.constData());
              std::fflush(stdout);
              ::_exit(0);
            },
            Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  static long long NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  bool seen_ = false;
  long long firstNs_ = 0;  // the very first frame, whole or not
};

void InstallFirstFrameWatcher() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new FirstFrameWatcher(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstFrameWatcher)
