// The single-instance marker of Windows: a mutex named by the application title.
// It is never owned or waited on; its existence alone marks a running instance,
// and it goes away with the last process that holds a handle to it.
#pragma once

#include <string>

namespace duomark::platform {

class InstanceMarker {
 public:
  explicit InstanceMarker(std::string title) : title_(std::move(title)) {}
  ~InstanceMarker();
  InstanceMarker(const InstanceMarker&) = delete;
  InstanceMarker& operator=(const InstanceMarker&) = delete;

  // True when another instance runs: a mutex of that name could be opened.
  // Otherwise creates it and returns false. A failed creation leaves this instance
  // running without a marker, which is not reported.
  bool CheckOtherInstance();

  // What closing the window does: ReleaseMutex, which leaves the unowned mutex in
  // place until the process ends.
  void Release();

  bool HoldsHandle() const { return handle_ != nullptr; }

 private:
  std::string title_;
  void* handle_ = nullptr;
};

}  // namespace duomark::platform
