// Disk arrival and removal notifications of the emulated enclosures.
//
// Every listener (the window, `duomark watch`) binds its own datagram socket in
// <state dir>/events/ ; the emulator sends each event to every socket there and
// removes sockets whose owner is gone. One datagram is one JSON object:
//   {"event":"arrival"|"removal","device":"<identifier>","port":0|1|-1}
// port -1 means the whole enclosure (plug, unplug, warm boot).
#pragma once

#include <optional>
#include <string>

#include "emulator/PrivateFolder.h"

namespace duomark::emu {

// DUOMARK_EMU_DIR, else (Windows) %LOCALAPPDATA%\tarnwick-duomark\emulator, else
// $XDG_STATE_HOME/tarnwick-duomark/emulator, else ~/.local/state/tarnwick-duomark/emulator.
std::string EmulatorStateDir();

struct DiskEvent {
  enum class Kind { Arrival, Removal };
  Kind kind = Kind::Arrival;
  std::string device;
  int port = -1;
};

std::string EncodeDiskEvent(const DiskEvent& event);
std::optional<DiskEvent> DecodeDiskEvent(const std::string& datagram);

// Sends `event` to every listener of the state folder `dir`, when that is a folder of
// the user's own that nobody else may change.
void BroadcastDiskEvent(const std::string& dir, const DiskEvent& event);

// A listener socket. Creating the folder is the listener's job, so a listener can
// start before the emulator has ever run.
class EventListener {
 public:
  EventListener() = default;
  ~EventListener();
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  bool Open(const std::string& dir);  // false when the socket could not be made
  void Close();
  int Fd() const { return fd_; }      // for poll() or a QSocketNotifier; -1 when closed
  // Reads one pending event without blocking; nullopt when none is waiting.
  std::optional<DiskEvent> ReadPending();

 private:
  int fd_ = -1;
  FolderHandle events_;  // the events/ folder the socket lies in, held while it does
  std::string name_;
};

}  // namespace duomark::emu
