// Renders the main window in its main states to PNG files for review:
//   duomark-render-window <output folder>
// Under a real display server (for example Xvfb) the pictures are grabbed from
// the screen, so they show the window's true shape; elsewhere the widget is
// rendered and cut to its window region.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "app/Program.h"
#include "app/platform/UserLocale.h"
#include "app/window/Prompter.h"
#include "app/window/SkinPicture.h"
#include "bridge/BridgeLibrary.h"
#include "ui_TForm1.h"

namespace {

using namespace duomark::app;

// Prints every box instead of showing it, and answers questions with No.
class PrintingPrompter : public Prompter {
 public:
  bool Ask(QWidget*, const QString& title, const QString& text) override {
    std::fprintf(stderr, "question [%s] %s\n", qPrintable(title), qPrintable(text));
    return false;
  }
  void Tell(QWidget*, const QString& title, const QString& text) override {
    std::fprintf(stderr, "notice [%s] %s\n", qPrintable(title), qPrintable(text));
  }
};

struct Shot {
  const char* file;
  int locale;
  bool information;
};

constexpr Shot kShots[] = {
    {"window-eng.png", 1033, false},       {"window-eng-devices.png", 1033, true},
    {"window-deu.png", 1031, false},       {"window-frn.png", 1036, false},
    {"window-cht.png", 1028, false},       {"window-chs.png", 2052, false},
    {"window-jpn.png", 1041, false},
};

QImage Capture(TForm1& window) {
  QApplication::processEvents();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    window.raise();
    QApplication::processEvents();
    QScreen* screen = window.screen();
    const QPixmap shot = screen->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    // Outside the window region the screen shows through; make that transparent.
    QImage image(window.size() * shot.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(shot.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setClipRegion(window.mask());
    painter.drawPixmap(0, 0, shot);
    return image;
  }
  const QPixmap pixmap = window.grab();
  QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixmap.devicePixelRatio());
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setClipRegion(window.mask());
  painter.drawPixmap(0, 0, pixmap);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: duomark-render-window <output folder>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());

  PrintingPrompter prompter;
  int failures = 0;
  for (const Shot& shot : kShots) {
    ShellServices services;
    services.bindLibrary = [] { return duomark::BindBridgeLibrary(); };
    services.unbindLibrary = [](void* handle) { return duomark::UnbindBridgeLibrary(handle); };
    services.registerDiskNotification = [](QWidget*) { return DeviceChangeSources(); };
    const int locale = shot.locale;
    services.localeIdentifier = [locale] { return locale; };
    services.textFolder = QCoreApplication::applicationDirPath();
    services.prompter = &prompter;

    std::unique_ptr<TForm1> window = StartMainWindow(services);
    if (!window) return 1;
    if (shot.information) window->ConfigImgMouseDown(window->ui().InfoImg);
    const QString path = out.filePath(QString::fromLatin1(shot.file));
    if (!Capture(*window).save(path)) {
      std::fprintf(stderr, "could not write %s\n", qPrintable(path));
      ++failures;
    }
    window->close();
  }
  return failures == 0 ? 0 : 1;
}
