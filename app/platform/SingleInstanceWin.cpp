#include <windows.h>

#include "app/platform/SingleInstance.h"

namespace duomark::app {

// The marker's mutex functions take the title in the system's code page.
SingleInstance::SingleInstance(const QString& title, const QString& folder)
    : title_(title), folder_(folder), marker_(title.toLocal8Bit().toStdString()) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::MarkerPath() const { return title_; }

QString SingleInstance::AddressPath() const { return QString(); }

QString SingleInstance::SocketName() const { return QString(); }

bool SingleInstance::HoldsMarker() const { return marker_.HoldsHandle(); }

bool SingleInstance::CheckSingleInstance() {
  raise_ = RaiseOutcome::NotAsked;
  if (!marker_.CheckOtherInstance()) return false;
  // This process has no window yet, so the search cannot find itself.
  const std::wstring title = title_.toStdWString();
  raise_ = RaiseOutcome::NoAnswer;
  if (HWND other = FindWindowW(nullptr, title.c_str())) {
    raise_ = RaiseOutcome::BroughtForward;
    if (IsIconic(other)) {
      ShowWindow(other, SW_RESTORE);
    } else {
      BringWindowToTop(other);
      SetForegroundWindow(other);
    }
  }
  return true;
}

// The window is found by its title, so there is nothing to listen on.
bool SingleInstance::ListenForRaise() { return marker_.HoldsHandle(); }

void SingleInstance::OnConnection() {}

void SingleInstance::Release() { marker_.Release(); }

}  // namespace duomark::app
