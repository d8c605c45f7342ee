// Everything the emulated enclosures remember between calls and between runs:
// plain data, saved as state.json in the state folder. The disks' contents live
// in sparse image files beside it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace duomark::emu {

inline constexpr std::int64_t kDefaultBootDelayMs = 1500;
// About 4 GB/s: a 500 GB mirror rebuilds in two minutes, long enough to watch.
inline constexpr std::uint64_t kDefaultRebuildRate = 8'000'000;
inline constexpr int kPorts = 2;

struct EmulatedDisk {
  bool present = true;
  std::uint64_t sectors = 0;  // size of the image in 512-byte sectors
  std::string model;
  std::string serial;
  bool lba48 = true;
  std::string image;  // file name inside the disks folder
};

// Kinds of command a fault can be aimed at. A fault may also name one of the
// library's five calls, and then fails any command that call carries.
namespace kind {
inline constexpr const char* kConfigRead = "config-read";
inline constexpr const char* kConfigWrite = "config-write";
inline constexpr const char* kFlush = "flush";
inline constexpr const char* kLbaWrite = "lba-write";  // a write to LBA 0-63
inline constexpr const char* kWarmBoot = "warm-boot";
inline constexpr const char* kRegisterRead = "register-read";
inline constexpr const char* kInquiry = "inquiry";
inline constexpr const char* kIdentify = "identify";
inline constexpr const char* kProgress = "progress";
inline constexpr const char* kSectorRead = "sector-read";    // any other read
inline constexpr const char* kSectorWrite = "sector-write";  // any other write
inline constexpr const char* kCapacity = "capacity";
inline constexpr const char* kTail = "tail";
inline constexpr const char* kModelName = "model-name";
inline constexpr const char* kList = "list";  // leaves the enclosure out of GetUsbIdList
}  // namespace kind

// "Fail the next `times` commands of `kind`", on one port or (-1) on any.
struct Fault {
  std::string kind;
  int port = -1;
  int times = 1;
};

// "Hold the next `times` commands of `kind` (any command when empty), on one port or
// (-1) on any, for `ms` before they answer": a disk that takes its time to give up.
struct Hang {
  std::string kind;
  int port = -1;
  int times = 1;
  std::int64_t ms = 0;
};

// A rebuild copies sectors [0, sectors) from source to target. Progress runs from
// an anchor at the enclosure's rate, so it can be computed for any moment. A copy
// that fails leaves it Failed until the next power-on: the progress query then fails.
struct RebuildState {
  enum class Phase { Idle, Running, Done, Failed };
  Phase phase = Phase::Idle;
  int source = 0;
  int target = 1;
  std::uint64_t sectors = 0;
  std::int64_t anchorMs = 0;
  std::uint64_t anchorSectors = 0;
  std::uint64_t copied = 0;  // sectors already on the target
};

struct Enclosure {
  bool is1394 = false;
  std::string chip = "k652";
  std::string name;
  std::string serial;
  std::string identifier;
  bool plugged = true;
  std::optional<std::int64_t> bootUntilMs;  // set while a warm boot is under way
  std::int64_t bootDelayMs = kDefaultBootDelayMs;
  std::uint64_t rebuildRate = kDefaultRebuildRate;  // sectors per second
  std::int64_t latencyUs = 0;                       // least duration of every command
  // The exported volume in sectors, as derived when the firmware last read the
  // configuration sectors; empty when it exports none.
  std::optional<std::uint64_t> volumeSectors;
  RebuildState rebuild;
  std::vector<Fault> faults;
  std::vector<Hang> hangs;
  std::array<std::optional<EmulatedDisk>, kPorts> disks;

  bool Booting() const { return bootUntilMs.has_value(); }
  // Listed by the library and answering commands.
  bool Online() const { return plugged && !Booting(); }
  bool DiskPresent(int port) const {
    return port >= 0 && port < kPorts && disks[static_cast<std::size_t>(port)] &&
           disks[static_cast<std::size_t>(port)]->present;
  }
};

struct EmulatorState {
  std::uint64_t nextDiskId = 1;
  std::uint64_t nextEnclosureId = 1;
  std::vector<Enclosure> enclosures;

  Enclosure* Find(const std::string& identifier);
};

nlohmann::json ToJson(const EmulatorState& state);
// Throws nlohmann::json::exception (or std::invalid_argument) on a malformed document.
EmulatorState StateFromJson(const nlohmann::json& json);

}  // namespace duomark::emu
