// Loaded into an installed window program through LD_PRELOAD. When the first
// top-level window has painted its first frame, it prints what that window shows
// on one line and ends the process at once, so a test needs neither a display nor
// a person to close the window:
//   first-frame title=<title> size=<w>x<h> texts=<label and button texts, joined by |>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <unistd.h>

#include <cstdio>

namespace {

QString TextsOf(const QWidget* window) {
  QStringList texts;
  for (const QLabel* label : window->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
    if (!button->text().isEmpty()) texts << button->text();
  return texts.join(QLatin1Char('|')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

class FirstFrameReporter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && widget->isVisible()) {
        seen_ = true;
        const QByteArray line = QStringLiteral("first-frame title=%1 size=%2x%3 texts=%4\n")
                                    .arg(widget->windowTitle())
                                    .arg(widget->width())
                                    .arg(widget->height())
                                    .arg(TextsOf(widget))
                                    .toUtf8();
        // Queued: runs once this paint and the flush of its frame are done.
        QMetaObject::invokeMethod(
            this,
            [line] {
              std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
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

void InstallFirstFrameReporter() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new FirstFrameReporter(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstFrameReporter)
