// Renders the main window in its main states to PNG files for review:
//   duomark-render-window <output folder>
// or, with --languages, a degraded mirror in each of the six languages
// (window-degraded-<language>.png):
//   duomark-render-window --languages <output folder>
// It works on emulated enclosures of its own (a private state folder with the
// emulator's fake clock), never on the user's, loaded from the shipped scenario
// new-pair (emulator/scenarios/new-pair.json). Under a real display server (for
// example Xvfb) the pictures are grabbed from the screen, so they show the
// window's true shape; elsewhere the widget is rendered and cut to its region.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <sstream>
#include <vector>

#include "app/Program.h"
#include "app/window/Prompter.h"
#include "bridge/BridgeLibrary.h"
#include "emulator/ControlTool.h"
#include "emulator/StateStore.h"
#include "protocol/TimeStamp.h"

namespace {

using namespace duomark::app;

// Prints every box instead of showing it and answers every question with Yes:
// the tool walks through the states the way a user who agrees to everything would.
class AgreeingPrompter : public Prompter {
 public:
  bool Ask(QWidget*, const QString& title, const QString& text, const QuestionDetails& details) override {
    std::fprintf(stderr, "question [%s] %s %s -> Yes\n", qPrintable(title), qPrintable(text),
                 qPrintable(details.informative));
    return true;
  }
  void Tell(QWidget*, const QString& title, const QString& text) override {
    std::fprintf(stderr, "notice [%s] %s\n", qPrintable(title), qPrintable(text));
  }
};

class Emulator {
 public:
  Emulator() {
    qputenv("DUOMARK_EMU_DIR", folder_.path().toLocal8Bit());
    SetClock();
  }
  bool Run(const std::string& args) {
    std::vector<std::string> words = {"duomark-emu", "--dir", folder_.path().toStdString()};
    std::istringstream in(args);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    std::ostringstream out, err;
    const int code = duomark::emu::RunControlTool(static_cast<int>(argv.size()), argv.data(), out, err);
    if (code != 0) std::fprintf(stderr, "duomark-emu %s: %s", args.c_str(), err.str().c_str());
    return code == 0;
  }
  void Advance(qint64 ms) {
    now_ += ms;
    SetClock();
  }

 private:
  void SetClock() {
    std::string error;
    if (!duomark::emu::SetFakeClock(folder_.path().toStdString(), now_, error)) qFatal("%s", error.c_str());
  }
  QTemporaryDir folder_;
  qint64 now_ = 1'700'000'000'000;
};

QImage CutToRegion(const QPixmap& pixmap, const QRegion& region) {
  QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixmap.devicePixelRatio());
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setClipRegion(region);
  painter.drawPixmap(0, 0, pixmap);
  return image;
}

QImage Capture(MainWindow& window) {
  window.raise();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // Outside the window region the screen shows through; that part is made transparent.
    const QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    return CutToRegion(shot, window.mask());
  }
  return CutToRegion(window.grab(), window.mask());
}

class Renderer {
 public:
  explicit Renderer(const QDir& out) : out_(out) {}

  std::unique_ptr<MainWindow> Open(int locale) {
    ShellServices services;
    services.bindLibrary = [] { return duomark::BindBridgeLibrary(); };
    services.unbindLibrary = [](void* handle) { return duomark::UnbindBridgeLibrary(handle); };
    services.registerDiskNotification = [](QWidget*) { return DeviceChangeSources(); };
    services.localeIdentifier = [locale] { return locale; };
    services.releaseMarker = [] {};
    services.textFolder = QCoreApplication::applicationDirPath();
    services.prompter = &prompter_;
    auto window = StartMainWindow(services);
    if (window && !WaitForFirstDiscovery(*window)) return nullptr;
    return window;
  }

  bool Save(MainWindow& window, const char* file) {
    const QString path = out_.filePath(QString::fromLatin1(file));
    if (Capture(window).save(path)) return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }

 private:
  QDir out_;
  AgreeingPrompter prompter_;
};

// A mirror whose disk 2 was pulled and put back, seen by a window in each language.
int RenderLanguages(const QDir& out) {
  Emulator emu;
  Renderer renderer(out);
  bool ok = emu.Run("init --scenario new-pair");
  {
    auto window = renderer.Open(1033);
    if (!window) return 1;
    window->applyMode();
    emu.Advance(2000);
    window->refresh();
    ok = emu.Run("pull 1 2") && ok;
    window->checkHotSwap();
    ok = emu.Run("insert 1 2") && ok;
  }
  struct Language {
    int locale;
    const char* file;
  };
  for (const Language& language :
       {Language{1033, "window-degraded-eng.png"}, Language{1031, "window-degraded-deu.png"},
        Language{1036, "window-degraded-frn.png"}, Language{1028, "window-degraded-cht.png"},
        Language{2052, "window-degraded-chs.png"}, Language{1041, "window-degraded-jpn.png"}}) {
    auto window = renderer.Open(language.locale);
    if (!window) return 1;
    ok = renderer.Save(*window, language.file) && ok;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const bool languages = argc == 3 && QByteArray(argv[1]) == "--languages";
  if (argc != 2 && !languages) {
    std::fprintf(stderr, "usage: duomark-render-window [--languages] <output folder>\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[argc - 1]));
  QDir().mkpath(out.path());
  // Every sector is stamped with one time, so that two runs draw the same pictures: the
  // labels "Old" and "New" follow the stamps, which would otherwise follow the seconds.
  duomark::SetLocalClock([] {
    std::tm fixed{};
    fixed.tm_year = 2024 - 1900;
    fixed.tm_mon = 0;
    fixed.tm_mday = 2;
    fixed.tm_hour = 3;
    fixed.tm_min = 4;
    fixed.tm_sec = 5;
    return fixed;
  });
  if (languages) return RenderLanguages(out);
  Emulator emu;
  Renderer renderer(out);
  bool ok = emu.Run("init");

  {
    auto window = renderer.Open(1033);
    if (!window) return 1;
    ok = renderer.Save(*window, "window-empty.png") && ok;
  }

  // Two new disks, which the window makes a mirror of.
  ok = emu.Run("init --scenario new-pair") && ok;
  auto window = renderer.Open(1033);
  if (!window) return 1;
  // A mirror is made, and the enclosure comes back from its restart.
  window->applyMode();
  emu.Advance(2000);
  window->refresh();
  ok = renderer.Save(*window, "window-raid1.png") && ok;
  window->switchView(View::Information);
  ok = renderer.Save(*window, "window-devices.png") && ok;
  window->switchView(View::Configuration);

  struct Language {
    int locale;
    const char* file;
  };
  for (const Language& language : {Language{1031, "window-deu.png"}, Language{1036, "window-frn.png"},
                                   Language{1028, "window-cht.png"}, Language{2052, "window-chs.png"},
                                   Language{1041, "window-jpn.png"}}) {
    auto localised = renderer.Open(language.locale);
    if (!localised) return 1;
    ok = renderer.Save(*localised, language.file) && ok;
  }

  // Disk 2 is pulled (the watch notices) and comes back older than its partner.
  ok = emu.Run("pull 1 2") && ok;
  window->checkHotSwap();
  ok = emu.Run("insert 1 2") && ok;
  window->refresh();
  ok = renderer.Save(*window, "window-degraded.png") && ok;

  // Disk 1, the member that stayed, is copied onto disk 2.
  window->requestRebuild(0);
  emu.Advance(2000);
  window->refresh();
  emu.Advance(3000);
  window->pollRebuild();
  ok = renderer.Save(*window, "window-rebuilding.png") && ok;
  return ok ? 0 : 1;
}
