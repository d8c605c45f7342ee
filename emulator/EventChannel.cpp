#include "emulator/EventChannel.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "emulator/PrivateFolder.h"

namespace duomark::emu {

namespace {

#ifndef _WIN32
constexpr const char* kEventsFolder = "events";
constexpr const char* kDisksFolder = "disks";
constexpr const char* kSocketSuffix = ".sock";

// A socket is bound and reached by path only, so the path goes through the folder's
// handle: it names the socket in the folder that was checked, and it is short, however
// long the state folder's own path is.
bool FillAddress(const FolderHandle& folder, const std::string& name, sockaddr_un& address) {
  const std::string path = folder.PathThroughHandle(name);
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The events/ folder of a state folder, both checked as the state folder's rules ask.
FolderHandle EventsFolder(const std::string& dir, bool create) {
  std::string why;
  const FolderHandle folder = FolderHandle::OpenPrivate(dir, why);
  if (!folder.IsOpen()) return {};
  if (!folder.OpenFolder(kDisksFolder, /*create=*/false, why).IsOpen() && !why.empty()) return {};
  return folder.OpenFolder(kEventsFolder, create, why);
}
#endif

}  // namespace

std::string EmulatorStateDir() {
  if (const char* dir = std::getenv("DUOMARK_EMU_DIR"); dir != nullptr && *dir != '\0') return dir;
#ifdef _WIN32
  // Windows sets no HOME; the user's local application data is where such state lives.
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    return std::string(local) + "\\tarnwick-duomark\\emulator";
  }
#endif
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
    return std::string(state) + "/tarnwick-duomark/emulator";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/state/tarnwick-duomark/emulator";
  }
  return {};
}

std::string EncodeDiskEvent(const DiskEvent& event) {
  nlohmann::json json;
  json["event"] = event.kind == DiskEvent::Kind::Arrival ? "arrival" : "removal";
  json["device"] = event.device;
  json["port"] = event.port;
  // An identifier is the device's own bytes: what is not UTF-8 is replaced, not fatal.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<DiskEvent> DecodeDiskEvent(const std::string& datagram) {
  nlohmann::json json = nlohmann::json::parse(datagram, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto kind = json.find("event");
  auto device = json.find("device");
  auto port = json.find("port");
  if (kind == json.end() || !kind->is_string() || device == json.end() || !device->is_string() ||
      port == json.end() || !port->is_number_integer()) {
    return std::nullopt;
  }
  DiskEvent event;
  if (*kind == "arrival") {
    event.kind = DiskEvent::Kind::Arrival;
  } else if (*kind == "removal") {
    event.kind = DiskEvent::Kind::Removal;
  } else {
    return std::nullopt;
  }
  event.device = device->get<std::string>();
  event.port = port->get<int>();
  if (event.port < -1 || event.port > 1) return std::nullopt;
  return event;
}

#ifdef _WIN32
// Windows offers no datagram sockets in the file system; there the window takes the
// system's own device notifications, so the channel stays silent.
void BroadcastDiskEvent(const std::string&, const DiskEvent&) {}

EventListener::~EventListener() { Close(); }

bool EventListener::Open(const std::string&) { return false; }

void EventListener::Close() {}

std::optional<DiskEvent> EventListener::ReadPending() { return std::nullopt; }

#else

void BroadcastDiskEvent(const std::string& dir, const DiskEvent& event) {
  const FolderHandle events = EventsFolder(dir, /*create=*/false);
  if (!events.IsOpen()) return;  // nobody has ever listened here, or the folder is not to be trusted
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const std::string datagram = EncodeDiskEvent(event);
  for (const std::string& name : events.Names()) {
    if (!name.ends_with(kSocketSuffix)) continue;
    sockaddr_un address;
    if (!FillAddress(events, name, address)) continue;
    ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A socket file without an owner is what a crashed listener leaves behind.
    if (sent < 0 && (errno == ECONNREFUSED || errno == ENOTSOCK)) events.Remove(name);
  }
  ::close(fd);
}

EventListener::~EventListener() { Close(); }

bool EventListener::Open(const std::string& dir) {
  Close();
  if (dir.empty()) return false;
  // The listener may be first to make the state folder, so it makes it private; and it
  // binds nowhere that someone else could read its socket's name from or replace it.
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (!MakePrivateFolder(dir)) return false;
  FolderHandle events = EventsFolder(dir, /*create=*/true);
  if (!events.IsOpen()) return false;
  static std::atomic<unsigned> counter{0};
  const std::string name = std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + kSocketSuffix;
  sockaddr_un address;
  if (!FillAddress(events, name, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  events.Remove(name);  // a leftover of an earlier process with the same id
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  events_ = std::move(events);
  name_ = name;
  return true;
}

void EventListener::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  events_.Remove(name_);
  events_.Close();
  fd_ = -1;
  name_.clear();
}

std::optional<DiskEvent> EventListener::ReadPending() {
  if (fd_ < 0) return std::nullopt;
  char buffer[2048];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // A datagram that does not decode is dropped; the next one may.
    if (auto event = DecodeDiskEvent(std::string(buffer, static_cast<std::size_t>(n)))) return event;
  }
}

#endif

}  // namespace duomark::emu
