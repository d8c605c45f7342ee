#include "platform/InstanceMarker.h"

#include <windows.h>

namespace duomark::platform {

// The handle lives as long as the window that owns the marker, which is as long
// as the process.
InstanceMarker::~InstanceMarker() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool InstanceMarker::CheckOtherInstance() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  // Any failure to open reads as "no other instance".
  handle_ = OpenMutexA(SYNCHRONIZE, FALSE, title_.c_str());
  if (handle_ != nullptr) return true;
  handle_ = CreateMutexA(nullptr, FALSE, title_.c_str());
  return false;
}

void InstanceMarker::Release() {
  if (handle_ != nullptr) ReleaseMutex(static_cast<HANDLE>(handle_));
}

}  // namespace duomark::platform
