// Start-up of the window program, kept out of main() so tests can drive it.
#pragma once

#include <memory>

#include "app/window/MainWindow.h"

namespace duomark::app {

class SingleInstance;

// The real services: the bridge binding, the platform's disk notifications, the
// user's locale and the texts beside the executable.
ShellServices SystemServices(Prompter& prompter, SingleInstance& instance);

// Builds the main window (binding, set-up, creation steps) and shows it; once on screen
// it runs the first discovery. Null when the bridge library could not be bound; the user
// has then been told.
std::unique_ptr<MainWindow> StartMainWindow(const ShellServices& services);

// Lets the window's events run until it shows its first discovery (it runs once the
// window is on screen) or `timeoutMs` has passed; false then. For tools and tests that
// drive the window from outside its message loop.
bool WaitForFirstDiscovery(MainWindow& window, int timeoutMs = 10000);

// The whole program: single-instance check, application object, main window,
// message loop. Always returns 0.
int RunProgram(int argc, char** argv);

}  // namespace duomark::app
