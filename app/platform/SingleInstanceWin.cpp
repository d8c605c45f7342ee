#include <windows.h>

#include "app/platform/SingleInstance.h"

namespace duomark::app {

SingleInstance::SingleInstance(const QString& title, const QString& folder) : title_(title), folder_(folder) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::MarkerPath() const { return title_; }

QString SingleInstance::SocketPath() const { return QString(); }

bool SingleInstance::CheckSingleInstance() {
  const std::wstring name = title_.toStdWString();
  // The mutex is never owned or waited on: its existence marks a running instance.
  mutex_ = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex_ != nullptr) {
    // This process has no window yet, so the search cannot find itself.
    if (HWND other = FindWindowW(nullptr, name.c_str())) {
      if (IsIconic(other)) {
        ShowWindow(other, SW_RESTORE);
      } else {
        BringWindowToTop(other);
        SetForegroundWindow(other);
      }
    }
    return true;
  }
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  return false;
}

// The window is found by its title, so there is nothing to listen on.
bool SingleInstance::ListenForRaise() { return mutex_ != nullptr; }

void SingleInstance::OnConnection() {}

// The mutex is not owned, so ReleaseMutex leaves it in place; the marker goes
// away with the process.
void SingleInstance::Release() {
  if (mutex_ != nullptr) ReleaseMutex(static_cast<HANDLE>(mutex_));
}

}  // namespace duomark::app
