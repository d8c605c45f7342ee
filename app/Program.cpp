#include "app/Program.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <exception>
#include <iostream>

#include "app/CommandLine.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/UserLocale.h"
#include "app/window/Prompter.h"
#include "bridge/BridgeLibrary.h"
#include "platform/InstallLayout.h"

namespace duomark::app {

namespace {

// An exception escaping an event handler is shown and the program goes on.
class ShellApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ShowException(error.what());
    } catch (...) {
      ShowException("");
    }
    return false;
  }

  static void ShowException(const char* what) {
    QMessageBox::critical(nullptr, QString::fromLatin1(kApplicationTitle), QString::fromLocal8Bit(what));
  }
};

// The one line a second start leaves on standard error: a start from a launcher or a
// terminal that shows no window would otherwise look as if nothing happened.
const char* RaiseLine(RaiseOutcome outcome) {
  switch (outcome) {
    case RaiseOutcome::BroughtForward:
      return "tarnwick-duomark: already running; the running window was brought forward";
    case RaiseOutcome::OtherUser:
      return "tarnwick-duomark: already running, but the running window could not be brought forward: "
             "its socket belongs to another user";
    case RaiseOutcome::NoAnswer:
    case RaiseOutcome::NotAsked:
      break;
  }
  return "tarnwick-duomark: already running, but the running window could not be brought forward: "
         "it did not answer";
}

}  // namespace

ShellServices SystemServices(Prompter& prompter, SingleInstance& instance) {
  ShellServices services;
  services.bindLibrary = [] {
    void* handle = BindBridgeLibrary();
    if (handle == nullptr) WriteLibraryLoadFailure(std::cerr, "tarnwick-duomark");
    return handle;
  };
  services.unbindLibrary = [](void* handle) { return UnbindBridgeLibrary(handle); };
  services.registerDiskNotification = [](QWidget* window) { return RegisterDiskNotification(window); };
  services.localeIdentifier = [] { return UserLocaleIdentifier(); };
  services.releaseMarker = [&instance] { instance.Release(); };
  services.textFolder = QString::fromStdString(
      platform::TextFolderFor(QCoreApplication::applicationDirPath().toStdString()));
  services.prompter = &prompter;
  return services;
}

std::unique_ptr<MainWindow> StartMainWindow(const ShellServices& services) {
  auto window = std::make_unique<MainWindow>(services);
  if (window->bindingFailed()) return nullptr;
  // The sector viewer is made on first use: its text views would cost start-up a
  // megabyte for a window that nothing shows.
  window->show();
  return window;
}

bool WaitForFirstDiscovery(MainWindow& window, int timeoutMs) {
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(timeoutMs);
  while (window.busy() && deadline.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return !window.busy();
}

int RunProgram(int argc, char** argv) {
  if (const auto answered = AnswerInformationOptions(argc, argv, std::cout)) return *answered;
  // The marker is checked before the application object exists, so a second
  // start never opens a display connection or a window.
  SingleInstance instance(QString::fromLatin1(kApplicationTitle));
  if (instance.CheckSingleInstance()) {
    std::cerr << RaiseLine(instance.Raise()) << "\n";
    return 0;
  }

  // The program takes no arguments: only the program name is passed on.
  int appArgc = argc > 0 ? 1 : 0;
  ShellApplication application(appArgc, argv);
  QApplication::setApplicationName(QStringLiteral("tarnwick-duomark"));
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kApplicationTitle));
  if (!instance.ListenForRaise() && instance.HoldsMarker()) {
    std::cerr << "tarnwick-duomark: a second start will not be able to bring this window forward\n";
  }

  try {
    MessageBoxPrompter prompter;
    std::unique_ptr<MainWindow> window = StartMainWindow(SystemServices(prompter, instance));
    if (!window) return 0;
    QObject::connect(&instance, &SingleInstance::RaiseRequested, window.get(), &MainWindow::restoreOrRaise);
    application.exec();
  } catch (const std::exception& error) {
    ShellApplication::ShowException(error.what());
  }
  return 0;
}

}  // namespace duomark::app
