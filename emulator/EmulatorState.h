// Everything the emulated enclosures remember between calls and between runs:
// plain data, saved as state.json in the state folder. The disks' contents live
// in sparse image files beside it.
#pragma once

#include <array>
#include <cstddef>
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

// The programs list at most 256 enclosures (their table's size). The emulator may hold
// more, to show what the programs do then, and says so wherever the rest go unlisted.
inline constexpr std::size_t kListedEnclosures = 256;
// What the control tool may set and state.json may hold.
inline constexpr std::uint64_t kMinDiskSectors = 128;
inline constexpr std::uint64_t kMaxLba48Sectors = (std::uint64_t{1} << 48) - 1;
inline constexpr std::int64_t kMaxBootDelayMs = 600'000;
inline constexpr std::uint64_t kMaxRebuildRate = 1'000'000'000'000;
inline constexpr std::int64_t kMaxLatencyUs = 10'000'000;
inline constexpr std::int64_t kMaxHangMs = 600'000;
// Moments are milliseconds since 1970, up to the end of the year 9999: far from where
// adding a delay or a rebuild's duration could overflow.
inline constexpr std::int64_t kLatestMs = 253'402'300'799'999;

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

// The kinds a fault can be set for: the command kinds, then the five call names.
const std::vector<std::string>& FaultKinds();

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

// The readers of state.json, one per kind of object. Each checks every field's type
// and range and throws StateFormatError (emulator/JsonFields.h), naming the field by
// its path below `path`, such as "enclosures[3].disks[1].sectors".
EmulatorState StateFromJson(const nlohmann::json& json);
Enclosure EnclosureFromJson(const nlohmann::json& json, const std::string& path);
EmulatedDisk DiskFromJson(const nlohmann::json& json, const std::string& path);
RebuildState RebuildFromJson(const nlohmann::json& json, const std::string& path);
Fault FaultFromJson(const nlohmann::json& json, const std::string& path);
Hang HangFromJson(const nlohmann::json& json, const std::string& path);
// A device text: a string, or {"hex": "..."} for bytes that are not UTF-8.
std::string TextFromJson(const nlohmann::json& json, const std::string& path);
nlohmann::json TextToJson(const std::string& text);

}  // namespace duomark::emu
