// Every call the program makes to the bridge library: the commands it sends to an
// enclosure and the library's own queries. Byte layouts live in protocol/.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duomark {

// What a command does, for whoever shows how far a piece of work has come.
enum class CommandKind { Query, ReadDisk, WriteDisk, WarmBoot };
// Told of each command as it is sent from the thread that set it: its kind, and the
// port of the disk it is for (-1 for the bridge itself). A 16-byte CDB that goes over
// 1394 in two steps is one command.
using CommandWatcher = std::function<void(CommandKind kind, int port)>;
// Sets the calling thread's watcher (an empty one for none); returns the one it had.
CommandWatcher WatchCommands(CommandWatcher watcher);

// Sector commands on one member disk. The configuration sector lies at maxLba - 14;
// a read or write whose LBA would not lie inside the disk fails without sending anything.
bool ReadRaidInfoSector(const char* devicePath, std::uint8_t* buffer, std::uint32_t length,
                        std::uint64_t maxLba, int port, bool is1394, bool lba48);
bool WriteRaidInfoSector(const char* devicePath, const std::uint8_t* data, std::uint32_t length,
                         std::uint64_t maxLba, int port, bool is1394, bool lba48);
bool WriteDiskSector(const char* devicePath, std::uint32_t lba, const std::uint8_t* data,
                     std::uint32_t length, int port, bool is1394, bool lba48);
bool FlushDiskCache(const char* devicePath, int port);

// Capacity of the exported volume in MiB (last LBA x block length >> 20); 0 on failure.
std::uint32_t ReadCapacity10(const char* devicePath);
std::uint64_t ReadCapacity16(const char* devicePath, bool is1394);

// Passes the library's result through unchanged.
int WarmBootBridge(const char* devicePath);

bool ReadBridgeRegister(const char* devicePath, std::uint8_t* buffer, std::uint16_t address,
                        std::uint32_t length);
bool IdentifyDisk(const char* devicePath, std::uint8_t* buffer, int port, int packetDevice);

// Rebuild progress: maximum and current LBA (48-bit). False when the query failed.
struct RebuildProgressAnswer {
  std::uint64_t maxLba = 0;
  std::uint64_t currentLba = 0;
};
bool QueryRebuildProgress(const char* devicePath, RebuildProgressAnswer& answer);

// The bridge's chip family from its INQUIRY data; 0 when the inquiry fails, and then
// `answered` (when given) is set false.
int QueryChipFamily(const char* devicePath, bool* answered = nullptr);
// Vendor and product identification (24 bytes); 1, or 0 with output24 untouched.
int QueryProductIds(const char* devicePath, char* output24);

inline constexpr int kIdListSlots = 256;
inline constexpr int kIdSlotSize = 64;
// Room for the model name the library writes.
inline constexpr int kNameBufferSize = 512;

// What GetUsbIdList delivered. `count` is the library's answer held to 0..256; a slot
// whose 64 bytes carry no terminating zero is nullopt, because no call may be made with it.
struct IdentifierList {
  std::int32_t count = 0;
  std::vector<std::optional<std::string>> slots;
  // The library answered a negative count: it could not list the enclosures at all.
  bool failed = false;
};
IdentifierList ReadIdentifierList();

// KVGetModelNameEx into a 512-byte buffer that starts out holding `initial`; a call that
// writes nothing leaves that text.
std::string QueryModelName(const char* devicePath, std::string_view initial = {});

// Bridge registers read by the program (length 4, judged on the first byte).
inline constexpr std::uint16_t kRegisterGate = 0x720F;
inline constexpr std::uint16_t kRegisterPort0Present = 0x7095;
inline constexpr std::uint16_t kRegisterPort1Present = 0x709D;

}  // namespace duomark
