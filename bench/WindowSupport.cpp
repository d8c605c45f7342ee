/*
 * Builds the main window inside the bench's own process. One QApplication is made on first use and
 * kept for the whole run, offscreen unless the environment already names a platform. StartWindow
 * hands the program's start-up services that return the already bound bridge, then waits for the
 * first discovery. PrivateRuntime swaps XDG_RUNTIME_DIR for one scope and restores it afterwards.
 */
#include "bench/WindowSupport.h"

#include <QApplication>
#include <QCoreApplication>

#include "app/Program.h"

namespace duomark::bench {

QApplication& Application() {
  static int argc = 1;
  static char name[] = "duomark-bench";
  static char* argv[] = {name, nullptr};
  // Set before the QApplication is built, since the platform is chosen then; a platform already
  // named in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's thread data is gone by the time static objects are.
  static auto* application = new QApplication(argc, argv);
  return *application;
}

std::unique_ptr<app::MainWindow> StartWindow(app::Prompter& prompter) {
  Application();
  app::ShellServices services;
  // The library is bound already, with the counting shim over it.
  services.bindLibrary = [] { return static_cast<void*>(&Bridge()); };
  // Releases nothing, so the library stays bound for whatever runs after this window.
  services.unbindLibrary = [](void*) { return 1; };
  services.registerDiskNotification = [](QWidget*) { return app::DeviceChangeSources(); };
  services.localeIdentifier = [] { return 1033; };
  services.textFolder = QCoreApplication::applicationDirPath();
  services.prompter = &prompter;
  std::unique_ptr<app::MainWindow> window = app::StartMainWindow(services);
  if (!window || !app::WaitForFirstDiscovery(*window)) return nullptr;
  QCoreApplication::processEvents();
  return window;
}

PrivateRuntime::PrivateRuntime()
    : saved_(qgetenv("XDG_RUNTIME_DIR")), wasSet_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder_.Path()));
}

PrivateRuntime::~PrivateRuntime() {
  // wasSet_ tells an empty variable from an absent one, so a variable that was unset is removed
  // again rather than left empty.
  if (wasSet_)
    qputenv("XDG_RUNTIME_DIR", saved_);
  else
    qunsetenv("XDG_RUNTIME_DIR");
}

}  // namespace duomark::bench
