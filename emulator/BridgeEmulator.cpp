/*
 * Serves the bridge library's calls against enclosures kept in a shared state folder. Most calls
 * go through OnEnclosure, and GetUsbIdList does the same steps itself. A store session is opened,
 * a Firmware is built over it, and the enclosure is settled to the current time. A body then runs
 * on the enclosure, and injected hangs and faults are consumed through Faulted before any command
 * takes effect. Disk events the firmware collects are broadcast only after the session closes, and
 * latency and hang time are slept outside it. ScsiPassThrough decodes CDBs and hands them to
 * Execute, which pairs a 12-byte head with the tail stored earlier for the same enclosure, while a
 * timer thread repeats SettleNow so timed work finishes without callers.
 */
#include "emulator/BridgeEmulator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "emulator/AtaIdentity.h"
#include "emulator/CommandDecoder.h"
#include "emulator/ConfigSector.h"
#include "emulator/EventChannel.h"
#include "emulator/Platform.h"

namespace duomark::emu {

namespace {

// Each identifier fills a fixed 64-byte slot in the caller's list, and DeviceText never reads past
// 64 bytes of a device string, so an identifier longer than 63 characters is cut to 63 characters
// and a terminating zero.
constexpr std::size_t kIdentifierSlot = 64;
// The caller's name buffer is taken to hold 512 bytes: at most 511 characters and a terminator are
// written.
constexpr std::size_t kModelNameBuffer = 512;
// The timer thread never waits longer than this between passes, and it waits this long when
// nothing is pending.
constexpr std::int64_t kIdleSettleMs = 1000;
constexpr std::uint32_t kBlockLength = 512;
// Writes starting below this LBA are classed as kLbaWrite by KindOf, so a fault can target them
// apart from other sector writes.
constexpr std::uint64_t kFirstBlocksWritten = 64;  // LBA 0-63, blanked after a mode change

// Register answers of the bridge: the gate register, and the presence of each port.
constexpr std::uint16_t kRegisterGate = 0x720F;
// RegisterPort maps these two addresses to ports 0 and 1, so a fault aimed at one port can hit
// that port's register read.
constexpr std::uint16_t kRegisterPort0 = 0x7095;
constexpr std::uint16_t kRegisterPort1 = 0x709D;
constexpr std::uint8_t kGateValue[4] = {0x02, 0x15, 0x00, 0x00};
// Written to the first byte of a port's register answer when a disk is present there, and 0 when
// none is.
constexpr std::uint8_t kLinkUp = 0x03;

// Standard INQUIRY data: vendor and product identification, then the chip code.
constexpr std::size_t kInquirySize = 40;
// These are copied with fixed lengths of 8, 16 and 4 bytes, so each literal must keep exactly that
// length, blank padded.
constexpr const char* kInquiryVendor = "Kelvane ";
constexpr const char* kInquiryProduct = "Dual SATA RAID  ";
constexpr const char* kInquiryRevision = "0100";

// A null device becomes an empty string, which Find is then asked for. A string with no terminator
// within 64 bytes is cut at 64.
std::string DeviceText(const char* device) {
  return device == nullptr ? std::string() : std::string(device, strnlen(device, kIdentifierSlot));
}

// Holds the fields common to every trace line. Each caller adds its own length, command bytes and
// result before calling Trace.
nlohmann::json TraceLine(const char* call, const char* device) {
  // The process tells the calls of programs that run side by side apart.
  return {{"call", call}, {"device", PrintableAscii(DeviceText(device))}, {"process", platform::ProcessId()}};
}

// A library has no window to show why it fails: a folder it refuses, or a state it
// cannot save, is told once per process on standard error.
void ReportOnce(const std::string& message) {
  // The set and the mutex are static: every BridgeEmulator in the process shares them. The set
  // keeps every distinct message ever told.
  static std::mutex mutex;
  static std::set<std::string> told;
  std::lock_guard lock(mutex);
  if (told.insert(message).second) std::fprintf(stderr, "KVUsbDll: %s\n", message.c_str());
}

// Takes one from the first hang and from the first fault aimed at this command, if any:
// the hang's time goes onto `heldMs`, and a fault fails the command.
bool Faulted(Enclosure& e, StateStore& store, const char* call, const char* kind, int port, std::int64_t& heldMs) {
  // Only the first matching hang is consumed. An empty kind matches any command and a negative
  // port matches any port. Its time is added, and the hang is erased once its remaining count
  // reaches zero. For example, times 2 and ms 300 hold two matching calls 300 ms each, then the
  // entry is gone.
  for (auto it = e.hangs.begin(); it != e.hangs.end(); ++it) {
    if ((!it->kind.empty() && it->kind != kind && it->kind != call) || (it->port >= 0 && it->port != port)) continue;
    heldMs += it->ms;
    if (--it->times <= 0) e.hangs.erase(it);
    // Marks the state changed so the decremented count is saved when the session closes.
    store.Changed();
    break;
  }
  // Unlike a hang, a fault needs its kind to equal the command kind or the call name, so an empty
  // kind matches nothing. The first match fails the command.
  for (auto it = e.faults.begin(); it != e.faults.end(); ++it) {
    if ((it->kind != kind && it->kind != call) || (it->port >= 0 && it->port != port)) continue;
    if (--it->times <= 0) e.faults.erase(it);
    store.Changed();
    return true;
  }
  return false;
}

// Gives -1 for any other address, the gate register included, so only faults with a negative port
// apply there.
int RegisterPort(std::uint16_t address) {
  return address == kRegisterPort0 ? 0 : address == kRegisterPort1 ? 1 : -1;
}

// Big-endian: the lowest byte goes last. For example, 0x01020304 over 4 bytes gives 01 02 03 04.
// Bits above `bytes` bytes are dropped.
void PutBe(std::uint8_t* p, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// Little-endian over six bytes. Bits above 48 are dropped.
void PutLe48(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 6; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Gives the fault kind of a decoded command. A single-sector read or write at the LBA the firmware
// reports as the port's configuration sector counts as a configuration access, and no other access
// does.
const char* KindOf(const DecodedCommand& d, Firmware& fw, const Enclosure& e) {
  switch (d.type) {
    case CommandType::SectorRead:
      return d.count == 1 && fw.ConfigLba(e, d.port) == d.lba ? kind::kConfigRead : kind::kSectorRead;
    case CommandType::SectorWrite:
      if (d.count == 1 && fw.ConfigLba(e, d.port) == d.lba) return kind::kConfigWrite;
      return d.lba < kFirstBlocksWritten ? kind::kLbaWrite : kind::kSectorWrite;
    case CommandType::Flush: return kind::kFlush;
    case CommandType::ReadCapacity10:
    case CommandType::ReadCapacity16: return kind::kCapacity;
    case CommandType::WarmBoot: return kind::kWarmBoot;
    case CommandType::Tail: return kind::kTail;
    case CommandType::Progress: return kind::kProgress;
    case CommandType::Identify:
    case CommandType::IdentifyPacket: return kind::kIdentify;
    case CommandType::RegisterRead: return kind::kRegisterRead;
  }
  return "";
}

}  // namespace

// Leaves store_ empty: Store creates it at the first call from the folder the environment names.
BridgeEmulator::BridgeEmulator() : followEnvironment_(true) {}

// followEnvironment_ stays false here, so Store never replaces this store.
BridgeEmulator::BridgeEmulator(std::string dir, Clock clock)
    : clock_(std::move(clock)), store_(std::make_shared<StateStore>(std::move(dir), clock_)) {}

// The timer thread calls into this object, so it is stopped and joined before any member is
// destroyed.
BridgeEmulator::~BridgeEmulator() { StopTimer(); }

// When following the environment, the folder is looked up at every call and a new store is made
// when it changed. Callers keep their own shared_ptr, so a store in use survives a swap made by
// another call.
std::shared_ptr<StateStore> BridgeEmulator::Store() {
  std::lock_guard lock(storeMutex_);
  if (followEnvironment_) {
    const std::string dir = EmulatorStateDir();
    if (!store_ || store_->Dir() != dir) store_ = std::make_shared<StateStore>(dir, clock_);
  }
  return store_;
}

// The variable is read at every call, and unset or empty turns tracing off. The replace handler
// keeps dump from throwing on bytes that are not valid UTF-8.
void BridgeEmulator::Trace(const nlohmann::json& line) {
  const char* path = std::getenv("DUOMARK_EMU_TRACE");
  if (path == nullptr || *path == '\0') return;
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(traceMutex_);
  if (std::FILE* file = std::fopen(path, "ab")) {
    // One write per line keeps lines of several processes apart.
    std::setvbuf(file, nullptr, _IOFBF, text.size() + 1);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

// Returns 0 for a null device, a session that cannot open or close, and an unknown or offline
// enclosure. In the last of these the body never runs. When the close fails, the body's result is
// discarded.
int BridgeEmulator::OnEnclosure(const char* device, const Body& body) {
  if (device == nullptr) return 0;
  const auto start = std::chrono::steady_clock::now();
  auto store = Store();
  std::vector<DiskEvent> events;
  std::int64_t latencyUs = 0;
  std::int64_t heldMs = 0;
  int result = 0;
  {
    StoreSession session(*store, StateStore::WhenMissing::CreateDemo);
    if (!session.Ok()) {
      ReportOnce(session.Error());
      return 0;
    }
    Firmware firmware(*store, events);
    if (Enclosure* e = store->State().Find(DeviceText(device))) {
      // Settling first applies the timed work that is due by now, so the online check and the
      // command see the current state.
      firmware.Settle(*e);
      if (e->Online()) {
        latencyUs = e->latencyUs;
        result = body(*e, firmware, *store, heldMs);
      }
    }
    // A command whose effect on the enclosure could not be kept did not happen.
    if (!session.Close()) {
      ReportOnce(session.Error());
      return 0;
    }
  }
  // Broadcast only after the session is closed, so the folder is no longer held.
  for (const auto& event : events) BroadcastDiskEvent(store->Dir(), event);
  // A held command waits outside the folder's lock: the other enclosures, and other
  // programs, go on meanwhile.
  const std::int64_t waitUs = latencyUs + heldMs * 1000;
  // The sleeper counts from `start`, so time spent inside the session is part of the latency
  // instead of adding to it.
  if (waitUs > 0) sleeper_(waitUs, start);
  return result;
}

// `list` must hold maxCount slots of 64 bytes. Returns the number of enclosures listed, -1 when
// the state cannot be used, or 0 for a null list or a maxCount below 1.
int BridgeEmulator::GetUsbIdList(char* list, int maxCount) {
  int count = 0;
  if (list != nullptr && maxCount > 0) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t heldMs = 0;
    auto store = Store();
    std::vector<DiskEvent> events;
    {
      StoreSession session(*store, StateStore::WhenMissing::CreateDemo);
      if (!session.Ok()) {
        // A negative count: the caller can tell a state it cannot use from no enclosure.
        ReportOnce(session.Error());
        count = -1;
      } else {
        Firmware firmware(*store, events);
        firmware.SettleAll();
        for (auto& e : store->State().enclosures) {
          // Once the list is full, offline enclosures are still skipped so that the report is made
          // only when another online enclosure exists.
          if (count == maxCount) {
            if (!e.Online()) continue;
            // A host sees no more than it asks for; whoever drives the emulator is told.
            ReportOnce("more enclosures are online than the caller lists (" + std::to_string(maxCount) +
                       "); the rest are left out");
            break;
          }
          // A fault of kind kList hides that enclosure from this one listing. The port is -1, so
          // faults aimed at a port never match.
          if (!e.Online() || Faulted(e, *store, "GetUsbIdList", kind::kList, -1, heldMs)) continue;
          char* slot = list + static_cast<std::size_t>(count) * kIdentifierSlot;
          std::memset(slot, 0, kIdentifierSlot);
          // The slot is zeroed first and at most 63 bytes are copied, so every slot ends in a zero
          // byte.
          std::memcpy(slot, e.identifier.data(), std::min(e.identifier.size(), kIdentifierSlot - 1));
          ++count;
        }
        if (!session.Close()) ReportOnce(session.Error());
      }
    }
    for (const auto& event : events) BroadcastDiskEvent(store->Dir(), event);
    // Only hang time is slept here: listing has no enclosure latency.
    if (heldMs > 0) sleeper_(heldMs * 1000, start);
  }
  nlohmann::json line = TraceLine("GetUsbIdList", nullptr);
  // Traces the size of the caller's list in bytes, for example 4 slots giving 256.
  line["length"] = maxCount > 0 ? static_cast<std::int64_t>(maxCount) * kIdentifierSlot : 0;
  line["result"] = count;
  Trace(line);
  return count;
}

int BridgeEmulator::GetModelName(const char* device, char* name) {
  const int result = OnEnclosure(device, [&](Enclosure& e, Firmware&, StateStore& store, std::int64_t& heldMs) {
    if (name == nullptr || Faulted(e, store, "KVGetModelNameEx", kind::kModelName, -1, heldMs)) return 0;
    const std::size_t n = std::min(e.name.size(), kModelNameBuffer - 1);
    std::memcpy(name, e.name.data(), n);
    name[n] = '\0';
    return 1;
  });
  nlohmann::json line = TraceLine("KVGetModelNameEx", device);
  line["result"] = result;
  Trace(line);
  return result;
}

int BridgeEmulator::Inquiry(const char* device, unsigned char* data, int length) {
  const int result = OnEnclosure(device, [&](Enclosure& e, Firmware&, StateStore& store, std::int64_t& heldMs) {
    // A short buffer gets only the first `length` bytes of the 40-byte answer.
    if (data == nullptr || length <= 0 || Faulted(e, store, "KVInquiryEx", kind::kInquiry, -1, heldMs)) return 0;
    std::uint8_t answer[kInquirySize] = {};
    answer[2] = 0x06;  // SPC-4
    answer[3] = 0x02;  // response data format
    // The additional length counts the bytes after byte 4: 40 - 5 = 35.
    answer[4] = kInquirySize - 5;
    std::memcpy(answer + 8, kInquiryVendor, 8);
    std::memcpy(answer + 16, kInquiryProduct, 16);
    std::memcpy(answer + 32, kInquiryRevision, 4);
    // A chip code shorter than 4 bytes leaves the rest of its field zero.
    std::memcpy(answer + 36, e.chip.data(), std::min<std::size_t>(4, e.chip.size()));
    std::memcpy(data, answer, std::min<std::size_t>(kInquirySize, static_cast<std::size_t>(length)));
    return 1;
  });
  nlohmann::json line = TraceLine("KVInquiryEx", device);
  line["length"] = length;
  line["result"] = result;
  Trace(line);
  return result;
}

int BridgeEmulator::AtacbExecute(const char* device, unsigned char* atacb, unsigned char* data,
                                 unsigned int length) {
  nlohmann::json line = TraceLine("ATACBExecuteEx", device);
  // Traced before the body runs, because the body overwrites the status byte in `atacb`.
  if (atacb != nullptr) line["atacb"] = HexBytes(atacb, kAtacbSize);
  const int result = OnEnclosure(device, [&](Enclosure& e, Firmware&, StateStore& store, std::int64_t& heldMs) {
    auto command = DecodeAtacb(atacb, data, length);
    if (!command) return 0;
    const bool registerRead = command->type == CommandType::RegisterRead;
    const int port = registerRead ? RegisterPort(command->registerAddress) : command->port;
    // Both identify commands share kind kIdentify. A register read takes its port from the
    // address.
    if (Faulted(e, store, "ATACBExecuteEx", registerRead ? kind::kRegisterRead : kind::kIdentify, port, heldMs)) {
      return 0;
    }
    std::uint8_t status = 0;
    if (registerRead) {
      // The decoder accepts register reads only with 1 to 64 bytes and a non-null buffer, so
      // clearing `length` bytes stays inside data.
      std::memset(data, 0, length);
      if (command->registerAddress == kRegisterGate) {
        std::memcpy(data, kGateValue, std::min<std::size_t>(length, sizeof kGateValue));
      } else if (port >= 0) {
        data[0] = e.DiskPresent(port) ? kLinkUp : 0;
      }
    } else if (command->type == CommandType::Identify && e.DiskPresent(command->port)) {
      // The decoder requires a length of exactly 512 for identify commands, the size of the block
      // copied here.
      IdentifyBlock block = BuildIdentify(*e.disks[static_cast<std::size_t>(command->port)]);
      std::memcpy(data, block.data(), block.size());
    } else {
      status = kAtacbFailed;  // no disk there, or not a packet device: the drive aborts
    }
    // Returning 1 means the command reached the drive. A drive abort is reported only through this
    // status byte.
    atacb[kAtacbStatus] = status;
    return 1;
  });
  line["length"] = length;
  line["result"] = result;
  Trace(line);
  return result;
}

int BridgeEmulator::ScsiPassThrough(const char* device, int direction, unsigned char* cdb, int cdbLength,
                                    unsigned char* data, unsigned int length) {
  nlohmann::json line = TraceLine("KVScsiCdbPassThroughEx", device);
  line["direction"] = direction;
  // The CDB is traced only for the three lengths Execute accepts. Outgoing data is traced before
  // the command can act on it.
  if (cdb != nullptr && (cdbLength == 12 || cdbLength == 16 || cdbLength == 10)) {
    line["cdb"] = HexBytes(cdb, static_cast<std::size_t>(cdbLength));
  }
  line["length"] = length;
  if (direction == kDirectionOut && data != nullptr && length > 0) line["data"] = HexBytes(data, length);
  const int result = OnEnclosure(device, [&](Enclosure& e, Firmware& fw, StateStore& store, std::int64_t& heldMs) {
    return Execute(e, fw, store, direction, cdb, cdbLength, data, length, heldMs);
  });
  line["result"] = result;
  Trace(line);
  return result;
}

int BridgeEmulator::Execute(Enclosure& e, Firmware& fw, StateStore& store, int direction, const std::uint8_t* cdb,
                            int cdbLength, unsigned char* data, unsigned int length, std::int64_t& heldMs) {
  // Returns 1 when the command succeeds and 0 on any rejection, abort or fault.
  if (cdb == nullptr || (cdbLength != 10 && cdbLength != 12 && cdbLength != 16)) return 0;
  // Whatever follows a tail consumes it; only a 12-byte head makes use of it.
  std::optional<std::array<std::uint8_t, 4>> tail;
  {
    std::lock_guard lock(tailMutex_);
    // The tail is removed before decoding, so any command that follows, even one that fails to
    // decode, discards it.
    if (auto it = pendingTails_.find(e.identifier); it != pendingTails_.end()) {
      tail = it->second;
      pendingTails_.erase(it);
    }
  }
  std::optional<DecodedCommand> command;
  // A 12-byte CDB that starts with a 16-byte opcode is the head of a split CDB. It decodes only
  // joined with the stored tail.
  if (cdbLength == 12 && IsSixteenByteHead(cdb)) {
    if (!tail) return 0;
    const auto joined = JoinTail(*tail, cdb);
    command = DecodeCdb(joined.data(), 16, direction, data, length);
  } else if (cdbLength == 16 && e.is1394) {
    return 0;  // a 1394 bridge carries 12-byte CDBs only
  } else {
    command = DecodeCdb(cdb, cdbLength, direction, data, length);
  }
  if (!command) return 0;
  if (Faulted(e, store, "KVScsiCdbPassThroughEx", KindOf(*command, fw, e), command->port, heldMs)) return 0;

  switch (command->type) {
    case CommandType::SectorRead:
    case CommandType::SectorWrite: {
      if (!e.DiskPresent(command->port)) return 0;
      const EmulatedDisk& disk = *e.disks[static_cast<std::size_t>(command->port)];
      // A drive without the 48-bit feature set aborts an EXT read or write.
      if (command->ext && !disk.lba48) return 0;  // the drive aborts an EXT command it lacks
      if (command->type == CommandType::SectorRead) {
        return fw.ReadMember(e, command->port, command->lba, command->count, data) ? 1 : 0;
      }
      return fw.WriteMember(e, command->port, command->lba, command->count, data) ? 1 : 0;
    }
    case CommandType::Flush:
      if (command->ext && e.DiskPresent(command->port) && !e.disks[static_cast<std::size_t>(command->port)]->lba48) {
        return 0;
      }
      return fw.FlushMember(e, command->port) ? 1 : 0;
    case CommandType::ReadCapacity10: {
      if (!e.volumeSectors || *e.volumeSectors == 0) return 0;
      // The last LBA is capped at 0xFFFFFFFF. For example, a volume of 2^33 sectors reports
      // 0xFFFFFFFF, which tells the host to use READ CAPACITY 16. The decoder ensures the buffer
      // holds 8 bytes.
      const std::uint64_t lastLba = std::min<std::uint64_t>(*e.volumeSectors - 1, 0xFFFFFFFF);
      PutBe(data, lastLba, 4);
      PutBe(data + 4, kBlockLength, 4);
      return 1;
    }
    case CommandType::ReadCapacity16: {
      if (!e.volumeSectors || *e.volumeSectors == 0) return 0;
      std::uint8_t answer[32] = {};
      PutBe(answer, *e.volumeSectors - 1, 8);
      PutBe(answer + 8, kBlockLength, 4);
      // The decoder caps allocation at 32 and at the buffer length, so the copy fits both arrays.
      std::memcpy(data, answer, command->allocation);
      return 1;
    }
    case CommandType::WarmBoot:
      fw.WarmBoot(e);
      return 1;
    case CommandType::Tail: {
      std::lock_guard lock(tailMutex_);
      // Keyed by enclosure identifier, a newer tail replaces an unused earlier one.
      pendingTails_[e.identifier] = command->tail;
      return 1;
    }
    case CommandType::Progress: {
      // A failed rebuild returns 0 and leaves data untouched.
      if (e.rebuild.phase == RebuildState::Phase::Failed) return 0;
      const RebuildProgress progress = fw.Progress(e);
      // The decoder ensures at least 12 bytes: the maximum LBA, then the current LBA, each as
      // 48-bit little-endian.
      std::memset(data, 0, 12);
      PutLe48(data, progress.maxLba);
      PutLe48(data + 6, progress.currentLba);
      return 1;
    }
    // DecodeCdb never produces these types, since they arrive only through AtacbExecute.
    case CommandType::Identify:
    case CommandType::IdentifyPacket:
    case CommandType::RegisterRead:
      break;
  }
  return 0;
}

int BridgeEmulator::Uncalled(const char* name) {
  nlohmann::json line = TraceLine(name, nullptr);
  line["result"] = 0;
  Trace(line);
  return 0;
}

int BridgeEmulator::EnclosureLockFolder(char* folder, int size) {
  // Returns 1 and copies the absolute path with its terminator only when both fit in `size` bytes.
  if (folder == nullptr || size <= 0) return 0;
  const auto store = Store();
  std::string locks;
  {
    // The state folder is checked as at every call; nothing is made where there is none.
    StoreSession session(*store, StateStore::WhenMissing::Fail);
    if (!session.Ok()) {
      ReportOnce(session.Error());
      return 0;
    }
    std::string why;
    // An empty result means the folder was refused, and `why` then holds the reason.
    locks = store->LocksFolder(why);
    if (locks.empty()) {
      ReportOnce("refusing the enclosures' lock folder: " + why);
      return 0;
    }
    // The programs open their lock files by this path, from whatever folder they run in.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(locks, ec);
    // If the absolute path cannot be formed, the path as returned is kept.
    if (!ec) locks = absolute.string();
  }
  // The terminator needs a byte too: a 20-character path needs a size of at least 21.
  if (locks.size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(folder, locks.c_str(), locks.size() + 1);
  return 1;
}

// Returns the milliseconds until the earliest deadline of any enclosure, with 0 for one already
// past. It returns nullopt when the session fails or nothing is pending.
std::optional<std::int64_t> BridgeEmulator::SettleNow() {
  auto store = Store();
  std::vector<DiskEvent> events;
  std::optional<std::int64_t> next;
  {
    // Never create a folder from here: it may have been removed on purpose.
    StoreSession session(*store, StateStore::WhenMissing::Fail);
    if (!session.Ok()) return std::nullopt;
    Firmware firmware(*store, events);
    firmware.SettleAll();
    for (const auto& e : store->State().enclosures) {
      if (auto deadline = firmware.NextDeadline(e)) {
        const std::int64_t wait = std::max<std::int64_t>(0, *deadline - firmware.NowMs());
        next = next ? std::min(*next, wait) : wait;
      }
    }
  }
  for (const auto& event : events) BroadcastDiskEvent(store->Dir(), event);
  return next;
}

void BridgeEmulator::StartTimer() {
  std::lock_guard lock(timerMutex_);
  // A running thread is left alone. After StopTimer has joined the thread, the timer can be
  // started again, because the stop flag is cleared here.
  if (timer_.joinable()) return;
  timerStop_ = false;
  timer_ = std::thread([this] { TimerLoop(); });
}

void BridgeEmulator::StopTimer() {
  {
    std::lock_guard lock(timerMutex_);
    // The flag is set under the mutex, so the waiting predicate cannot miss it between its check
    // and its wait.
    timerStop_ = true;
  }
  timerWake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void BridgeEmulator::TimerLoop() {
  std::unique_lock lock(timerMutex_);
  while (!timerStop_) {
    lock.unlock();
    // The lock is released during SettleNow so StopTimer is not blocked by a long pass. The wait
    // is kept between 5 and 1000 ms: a deadline 2 ms away gives 5, and nothing pending gives 1000.
    const std::int64_t wait = std::clamp<std::int64_t>(SettleNow().value_or(kIdleSettleMs), 5, kIdleSettleMs);
    lock.lock();
    // The wait returns early once StopTimer sets the flag and notifies.
    timerWake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return timerStop_; });
  }
}

}  // namespace duomark::emu
