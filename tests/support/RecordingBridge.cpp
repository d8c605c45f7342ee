/*
 * Replaces the bridge library's entry points with static functions. Each one records its call,
 * decodes it into a Command with the emulator's decoder, and answers it either from a test script
 * or from a simulation of enclosures and their disks. Only one RecordingBridge may exist at a
 * time: the constructor saves the library table and points a global at itself, and the destructor
 * restores both. Most entries pass through Finish, which asks Answer for a reply, copies the reply
 * data into the caller's buffer and appends the call to the log. On the pass-through entry, a tail
 * step and the next 12-byte CDB on the same device are joined into one 16-byte command.
 */
#include "tests/support/RecordingBridge.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "bridge/Commands.h"
#include "protocol/AtaIdentity.h"
#include "protocol/CommandBytes.h"
#include "emulator/CommandDecoder.h"

namespace duomark::fake {

namespace {

// The installed instance. The static entry points carry no object, so they reach it through
// Active(), which throws when none is installed.
RecordingBridge* g_active = nullptr;

RecordingBridge& Active() {
  if (g_active == nullptr) throw std::logic_error("no RecordingBridge installed");
  return *g_active;
}

// The emulator's decoder reads the command, as the emulated firmware does: a command it
// refuses is Unknown here too, and fails.
CommandKind KindOf(emu::CommandType type) {
  switch (type) {
    case emu::CommandType::SectorRead: return CommandKind::SectorRead;
    case emu::CommandType::SectorWrite: return CommandKind::SectorWrite;
    case emu::CommandType::Flush: return CommandKind::Flush;
    case emu::CommandType::ReadCapacity10: return CommandKind::ReadCapacity10;
    case emu::CommandType::ReadCapacity16: return CommandKind::ReadCapacity16;
    case emu::CommandType::WarmBoot: return CommandKind::WarmBoot;
    case emu::CommandType::Tail: return CommandKind::CdbTail;
    case emu::CommandType::Progress: return CommandKind::RebuildProgress;
    case emu::CommandType::Identify: return CommandKind::Identify;
    case emu::CommandType::IdentifyPacket: return CommandKind::IdentifyPacket;
    case emu::CommandType::RegisterRead: return CommandKind::RegisterRead;
  }
  // Reached only for a value outside the listed types.
  return CommandKind::Unknown;
}

// When the decoder refused the command, the Command comes back with its kind and fields as the
// caller set them.
Command FromDecoded(const std::optional<emu::DecodedCommand>& decoded, Command c) {
  if (!decoded) return c;
  c.kind = KindOf(decoded->type);
  c.port = decoded->port;
  c.lba = decoded->lba;
  c.address = decoded->registerAddress;
  return c;
}

// The decoder checks only that a buffer was passed with a length, never its bytes.
const std::uint8_t* BufferOf(const Call& call) {
  // The decoder needs only a non-null address, so a static byte is passed when a buffer was given
  // but no data was copied, as on reads.
  static const std::uint8_t kSomeBuffer = 0;
  if (!call.dataOut.empty()) return call.dataOut.data();
  return call.hasData ? &kSomeBuffer : nullptr;
}

Command DecodeCdb(const std::uint8_t* cdb, int length, const Call& call, Command c) {
  c = FromDecoded(emu::DecodeCdb(cdb, length, call.direction, BufferOf(call), call.length), c);
  // lba48 is true only for 16-byte CDBs; Describe shows it as "(16)" against "(12)".
  c.lba48 = length == 16;
  return c;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  // Most significant byte first: 0x1234 over 4 bytes appends 00 00 12 34.
  for (int i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
  // Least significant byte first, the order of the rebuild progress fields.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

const char* KindName(CommandKind kind) {
  switch (kind) {
    case CommandKind::Unknown: return "Unknown";
    case CommandKind::SectorRead: return "SectorRead";
    case CommandKind::SectorWrite: return "SectorWrite";
    case CommandKind::Flush: return "Flush";
    case CommandKind::ReadCapacity10: return "ReadCapacity10";
    case CommandKind::ReadCapacity16: return "ReadCapacity16";
    case CommandKind::WarmBoot: return "WarmBoot";
    case CommandKind::CdbTail: return "CdbTail";
    case CommandKind::RebuildProgress: return "RebuildProgress";
    case CommandKind::RegisterRead: return "RegisterRead";
    case CommandKind::Identify: return "Identify";
    case CommandKind::IdentifyPacket: return "IdentifyPacket";
    case CommandKind::Inquiry: return "Inquiry";
    case CommandKind::UsbIdList: return "UsbIdList";
    case CommandKind::ModelName: return "ModelName";
  }
  return "?";
}

// One line per command for failure messages. Sector commands add the LBA, the CDB size and whether
// the command arrived in two steps.
std::string Describe(const Command& c) {
  std::ostringstream out;
  out << KindName(c.kind) << " device=" << c.device;
  if (c.port >= 0) out << " port=" << c.port;
  if (c.kind == CommandKind::SectorRead || c.kind == CommandKind::SectorWrite) {
    out << " lba=" << c.lba << (c.lba48 ? " (16)" : " (12)") << (c.viaTail ? " two-step" : "");
  }
  if (c.kind == CommandKind::RegisterRead) out << " address=0x" << std::hex << c.address << std::dec;
  out << " result=" << c.result;
  return out.str();
}

// Copies the fields every entry shares. The three library queries then get their kind directly,
// and the ATACB and pass-through entries are decoded from their block or CDB.
Command Decode(const Call& call) {
  Command c;
  c.device = call.device;
  c.direction = call.direction;
  c.length = call.length;
  c.dataOut = call.dataOut;
  c.result = call.result;
  switch (call.entry) {
    case Entry::UsbIdList: c.kind = CommandKind::UsbIdList; return c;
    case Entry::ModelName: c.kind = CommandKind::ModelName; return c;
    case Entry::Inquiry: c.kind = CommandKind::Inquiry; return c;
    case Entry::Atacb:
      return FromDecoded(emu::DecodeAtacb(call.atacb.data(), BufferOf(call), call.length), c);
    case Entry::ScsiPassThrough:
      return DecodeCdb(call.cdb.data(), static_cast<int>(call.cdb.size()), call, c);
  }
  return c;
}

FakeDisk FakeDisk::WithSectors(std::uint64_t sectorCount, const std::string& model,
                               const std::string& serial, bool lba48) {
  FakeDisk disk;
  disk.identify = testing::IdentifyData(sectorCount, model, serial, lba48);
  return disk;
}

// Taken from the IDENTIFY data, so Simulate refuses sectors past the last LBA that IDENTIFY
// reports.
std::uint64_t FakeDisk::MaxLba() const { return IdentifyMaxLba(identify.data()); }

// A sector never written reads as zeros.
std::array<std::uint8_t, 512> FakeDisk::Sector(std::uint64_t lba) const {
  auto it = sectors.find(lba);
  return it == sectors.end() ? std::array<std::uint8_t, 512>{} : it->second;
}

void FakeEnclosure::SetInquiry(const std::string& vendor, const std::string& product,
                               const std::string& chipCode) {
  // Sets vendor (8 bytes at 8), product (16 at 16) and chip code (4 at 36), each blank padded or
  // cut; all other bytes are zero.
  inquiry.fill(0);
  auto put = [&](std::size_t at, const std::string& text, std::size_t size) {
    std::string padded = text.substr(0, size);
    padded.resize(size, ' ');
    std::copy(padded.begin(), padded.end(), inquiry.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(8, vendor, 8);
  put(16, product, 16);
  put(36, chipCode, 4);
}

RecordingBridge::RecordingBridge() {
  if (g_active != nullptr) throw std::logic_error("a RecordingBridge is already installed");
  // saved_ holds the whole table so the destructor can put back the previous entry points.
  saved_ = Bridge();
  BridgeLibrary& lib = Bridge();
  lib.GetUsbIdList = &RecordingBridge::GetUsbIdList;
  lib.KVGetModelNameEx = &RecordingBridge::KVGetModelNameEx;
  lib.KVInquiryEx = &RecordingBridge::KVInquiryEx;
  lib.ATACBExecuteEx = &RecordingBridge::ATACBExecuteEx;
  lib.KVScsiCdbPassThroughEx = &RecordingBridge::KVScsiCdbPassThroughEx;
  lib.DuomarkEnclosureLockFolder = &RecordingBridge::DuomarkEnclosureLockFolder;
  // The entries array holds the same functions as untyped addresses, so lookups by index also
  // reach the recording functions.
  lib.entries[kEntry_GetUsbIdList] = reinterpret_cast<void*>(lib.GetUsbIdList);
  lib.entries[kEntry_KVGetModelNameEx] = reinterpret_cast<void*>(lib.KVGetModelNameEx);
  lib.entries[kEntry_KVInquiryEx] = reinterpret_cast<void*>(lib.KVInquiryEx);
  lib.entries[kEntry_ATACBExecuteEx] = reinterpret_cast<void*>(lib.ATACBExecuteEx);
  lib.entries[kEntry_KVScsiCdbPassThroughEx] = reinterpret_cast<void*>(lib.KVScsiCdbPassThroughEx);
  g_active = this;
}

int BRIDGE_CALL RecordingBridge::DuomarkEnclosureLockFolder(char* folder, int size) {
  // Writes the path of the bridge's own lock folder. When the path and its NUL do not fit in size,
  // nothing is written and 0 is returned.
  const std::string path = Active().lockFolder_.Path().string();
  if (static_cast<int>(path.size()) >= size) return 0;
  std::memcpy(folder, path.c_str(), path.size() + 1);
  return 1;
}

RecordingBridge::~RecordingBridge() {
  Bridge() = saved_;
  g_active = nullptr;
}

// FailCall counts calls from 1 over the log kept since the last ClearCalls, while FailNth counts
// within one kind.
void RecordingBridge::FailCall(int n, int result) { failCalls_[n] = result; }
void RecordingBridge::FailNth(CommandKind kind, int n, int result) { failNth_[kind][n] = result; }
void RecordingBridge::Queue(CommandKind kind, Reply reply) { queued_[kind].push_back(std::move(reply)); }
void RecordingBridge::OnCommand(CommandKind kind, Responder responder) {
  responders_[kind] = std::move(responder);
}
void RecordingBridge::OnAnyCall(Responder responder) { anyCall_ = std::move(responder); }

// Drops the scripted answers but keeps the log and counters; ClearCalls does the reverse.
void RecordingBridge::ClearScript() {
  failCalls_.clear();
  failNth_.clear();
  queued_.clear();
  responders_.clear();
  anyCall_ = nullptr;
}

FakeEnclosure& RecordingBridge::AddEnclosure(const std::string& path) {
  // Adding a path again keeps its place in the id list and its data. Default inquiry text is
  // filled in only while byte 36, the chip code, is zero.
  if (enclosures_.count(path) == 0) enclosureOrder_.push_back(path);
  FakeEnclosure& box = enclosures_[path];
  box.path = path;
  if (box.inquiry[36] == 0) box.SetInquiry("FAKEVEND", "FAKE PRODUCT", "k652");
  return box;
}

FakeEnclosure* RecordingBridge::Enclosure(const std::string& path) {
  auto it = enclosures_.find(path);
  return it == enclosures_.end() ? nullptr : &it->second;
}

// Tail steps that were joined into a later command are left out, so a two-step read appears once.
std::vector<Command> RecordingBridge::Commands() const {
  std::vector<Command> out;
  for (const Call& call : calls_) {
    if (!call.tailConsumed) out.push_back(call.command);
  }
  return out;
}

std::vector<Command> RecordingBridge::Commands(CommandKind kind) const {
  std::vector<Command> out;
  for (Command& c : Commands()) {
    if (c.kind == kind) out.push_back(std::move(c));
  }
  return out;
}

void RecordingBridge::ClearCalls() {
  calls_.clear();
  seen_.clear();
  pendingTail_.clear();
}

Reply RecordingBridge::Answer(const Call& call) {
  // The call is not logged yet, so this is its 1-based number. The order of checks is: a failure
  // set for this call number, then one for this nth of its kind, a queued reply, the kind's
  // responder, the catch-all responder, and finally the simulation.
  const int callNumber = static_cast<int>(calls_.size()) + 1;
  const CommandKind kind = call.command.kind;
  // The per-kind count rises even when a call-number failure answers the call.
  const int nthOfKind = ++seen_[kind];
  if (auto it = failCalls_.find(callNumber); it != failCalls_.end()) return Reply::Fail(it->second);
  if (auto kindIt = failNth_.find(kind); kindIt != failNth_.end()) {
    if (auto it = kindIt->second.find(nthOfKind); it != kindIt->second.end()) {
      return Reply::Fail(it->second);
    }
  }
  if (auto it = queued_.find(kind); it != queued_.end() && !it->second.empty()) {
    Reply reply = std::move(it->second.front());
    it->second.pop_front();
    return reply;
  }
  if (auto it = responders_.find(kind); it != responders_.end()) return it->second(call);
  if (anyCall_) return anyCall_(call);
  return Simulate(call);
}

Reply RecordingBridge::Simulate(const Call& call) {
  const Command& c = call.command;
  if (c.kind == CommandKind::UsbIdList) return Reply::Ok();  // filled by GetUsbIdList itself
  FakeEnclosure* box = Enclosure(call.device);
  // A device with no enclosure gets success with no data.
  if (box == nullptr) return Reply::Ok();
  auto disk = [&]() -> FakeDisk* {
    if (c.port < 0 || c.port > 1 || !box->disks[c.port]) return nullptr;
    return &*box->disks[c.port];
  };
  switch (c.kind) {
    case CommandKind::Inquiry:
      return Reply::Ok({box->inquiry.begin(), box->inquiry.end()});
    case CommandKind::ModelName: {
      std::vector<std::uint8_t> name(box->modelName.begin(), box->modelName.end());
      name.push_back(0);
      return Reply::Ok(std::move(name));
    }
    case CommandKind::RegisterRead:
      // The gate register fails unless answersGate is set. The two presence registers report 1 in
      // their first byte when a disk is fitted, and any other address reads zero.
      if (c.address == kRegisterGate) return box->answersGate ? Reply::Ok({1, 0, 0, 0}) : Reply::Fail();
      if (c.address == kRegisterPort0Present) return Reply::Ok({box->disks[0] ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0});
      if (c.address == kRegisterPort1Present) return Reply::Ok({box->disks[1] ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0});
      return Reply::Ok({0, 0, 0, 0});
    case CommandKind::Identify:
    case CommandKind::IdentifyPacket: {
      FakeDisk* d = disk();
      if (d == nullptr || d->identifyFails) return Reply::AtaError();
      return Reply::Ok({d->identify.begin(), d->identify.end()});
    }
    case CommandKind::SectorRead: {
      FakeDisk* d = disk();
      // Reads past the disk's last LBA, or on a port with no disk, fail.
      if (d == nullptr || c.lba > d->MaxLba()) return Reply::Fail();
      const auto sector = d->Sector(c.lba);
      return Reply::Ok({sector.begin(), sector.end()});
    }
    case CommandKind::SectorWrite: {
      FakeDisk* d = disk();
      if (d == nullptr || c.lba > d->MaxLba()) return Reply::Fail();
      std::array<std::uint8_t, 512> sector{};
      // Short data is zero padded and longer data is cut to 512 bytes.
      std::copy_n(call.dataOut.begin(), std::min<std::size_t>(call.dataOut.size(), 512),
                  sector.begin());
      d->sectors[c.lba] = sector;
      return Reply::Ok();
    }
    case CommandKind::Flush:
      return disk() != nullptr ? Reply::Ok() : Reply::Fail();
    case CommandKind::ReadCapacity10: {
      std::vector<std::uint8_t> answer;
      // The 10-byte form clips the last LBA to 32 bits; the 16-byte form below carries all 64
      // bits.
      PutBigEndian(answer, std::min<std::uint64_t>(box->capacityLastLba, 0xFFFFFFFFu), 4);
      PutBigEndian(answer, box->capacityBlockLength, 4);
      return Reply::Ok(std::move(answer));
    }
    case CommandKind::ReadCapacity16: {
      std::vector<std::uint8_t> answer;
      PutBigEndian(answer, box->capacityLastLba, 8);
      PutBigEndian(answer, box->capacityBlockLength, 4);
      return Reply::Ok(std::move(answer));
    }
    case CommandKind::WarmBoot:
      ++box->warmBoots;
      // Counts each warm boot and returns the enclosure's configured result with no data.
      return Reply{box->warmBootResult, {}, 0};
    case CommandKind::RebuildProgress: {
      std::vector<std::uint8_t> answer(12);
      // Two 6-byte little-endian fields: the rebuild's maximum LBA, then its current LBA.
      PutLittleEndian(answer.data(), box->rebuildMaxLba, 6);
      PutLittleEndian(answer.data() + 6, box->rebuildCurrentLba, 6);
      return Reply::Ok(std::move(answer));
    }
    case CommandKind::Unknown:
      return Reply::Fail();  // as the emulated firmware fails a malformed command
    default:
      return Reply::Ok();
  }
}

int RecordingBridge::Finish(Call call, unsigned char* data, unsigned int length,
                            unsigned char* atacb) {
  const Reply reply = Answer(call);
  call.result = reply.result;
  call.command.result = reply.result;
  // Data is delivered even with a failing result, as a library may leave partial data behind.
  if (data != nullptr && !reply.data.empty()) {
    // At most length bytes are copied, so a longer reply is cut to the caller's buffer.
    std::memcpy(data, reply.data.data(), std::min<std::size_t>(reply.data.size(), length));
  }
  // The ATA status goes back in the caller's ATACB block.
  if (atacb != nullptr) atacb[AtacbBlock::kStatus] = reply.atacbStatus;
  calls_.push_back(std::move(call));
  return reply.result;
}

int BRIDGE_CALL RecordingBridge::GetUsbIdList(char* list, int maxCount) {
  RecordingBridge& self = Active();
  Call call;
  call.entry = Entry::UsbIdList;
  call.hasData = list != nullptr;
  call.length = static_cast<std::uint32_t>(maxCount);
  call.command = Decode(call);
  // Not passed through Finish, because this entry's result is a count rather than a status.
  const Reply reply = self.Answer(call);
  int count = 0;
  // A result of 1 with no data means simulate. Each id is copied into its own 64-byte slot, at
  // most 63 characters, up to maxCount slots.
  if (reply.data.empty() && reply.result == 1) {
    // The simulated list: enclosures in the order added, then the extra identifiers.
    std::vector<std::string> ids = self.enclosureOrder_;
    ids.insert(ids.end(), self.extraIds.begin(), self.extraIds.end());
    for (const std::string& id : ids) {
      if (count >= maxCount || list == nullptr) break;
      std::strncpy(list + 64 * count, id.c_str(), 63);
      ++count;
    }
  } else {
    // A scripted answer: result is the count, data the raw slots.
    count = reply.result;
    // The scripted bytes are copied as given, up to maxCount slots.
    if (list != nullptr) {
      std::memcpy(list, reply.data.data(),
                  std::min<std::size_t>(reply.data.size(), static_cast<std::size_t>(maxCount) * 64));
    }
  }
  // The log records the returned count as the call's result.
  call.result = count;
  call.command.result = count;
  self.calls_.push_back(std::move(call));
  return count;
}

int BRIDGE_CALL RecordingBridge::KVGetModelNameEx(const char* devicePath, char* name) {
  Call call;
  call.entry = Entry::ModelName;
  call.device = devicePath != nullptr ? devicePath : "";
  call.hasData = name != nullptr;
  call.length = 512;
  call.command = Decode(call);
  return Active().Finish(std::move(call), reinterpret_cast<unsigned char*>(name), 512, nullptr);
}

int BRIDGE_CALL RecordingBridge::KVInquiryEx(const char* devicePath, unsigned char* data, int length) {
  Call call;
  call.entry = Entry::Inquiry;
  call.device = devicePath != nullptr ? devicePath : "";
  call.hasData = data != nullptr;
  call.length = static_cast<std::uint32_t>(length);
  call.command = Decode(call);
  return Active().Finish(std::move(call), data, static_cast<unsigned int>(length), nullptr);
}

int BRIDGE_CALL RecordingBridge::ATACBExecuteEx(const char* devicePath, unsigned char* atacb,
                                    unsigned char* data, unsigned int length, int reserved) {
  Call call;
  call.entry = Entry::Atacb;
  call.device = devicePath != nullptr ? devicePath : "";
  // Copies the caller's ATACB block before decoding; Finish later writes the status back into the
  // caller's block.
  std::memcpy(call.atacb.data(), atacb, call.atacb.size());
  call.hasData = data != nullptr;
  call.length = length;
  call.reserved = reserved;
  call.command = Decode(call);
  return Active().Finish(std::move(call), data, length, atacb);
}

int BRIDGE_CALL RecordingBridge::KVScsiCdbPassThroughEx(const char* devicePath, int direction,
                                            unsigned char* cdb, int cdbLength, unsigned char* data,
                                            unsigned int length, int reserved) {
  RecordingBridge& self = Active();
  Call call;
  call.entry = Entry::ScsiPassThrough;
  call.device = devicePath != nullptr ? devicePath : "";
  call.direction = direction;
  // A negative length gives an empty CDB.
  call.cdb.assign(cdb, cdb + std::max(cdbLength, 0));
  call.hasData = data != nullptr;
  call.length = length;
  call.reserved = reserved;
  // Only outgoing data is kept; Simulate stores it for sector writes.
  if (direction == kDirectionOut && data != nullptr) call.dataOut.assign(data, data + length);
  call.command = Decode(call);

  // A 1394 bridge joins a tail step with the next CDB on the same device.
  auto pending = self.pendingTail_.find(call.device);
  if (call.command.kind == CommandKind::CdbTail) {
    // The tail bytes are read from a fresh decode. This call was already classed as CdbTail, so
    // the decode has a value.
    const std::array<std::uint8_t, 4> tail =
        emu::DecodeCdb(call.cdb.data(), static_cast<int>(call.cdb.size()), call.direction, nullptr, 0)->tail;
    const int result = self.Finish(std::move(call), data, length, nullptr);
    // Only a successful tail step waits for the next CDB, and a later tail on the same device
    // replaces it.
    if (result == 1) self.pendingTail_[self.calls_.back().device] = tail;
    return result;
  }
  // Only a 12-byte CDB completes a pending tail; any other CDB leaves it waiting.
  if (pending != self.pendingTail_.end() && call.cdb.size() == 12) {
    const std::array<std::uint8_t, 16> full = emu::JoinTail(pending->second, call.cdb.data());
    self.pendingTail_.erase(pending);
    // The joined 16-byte CDB is decoded again, so the logged command is 48-bit and carries the
    // port and LBA read from the joined bytes.
    Command joined = DecodeCdb(full.data(), static_cast<int>(full.size()), call, call.command);
    joined.viaTail = true;
    call.command = joined;
    // The latest tail step on this device is marked consumed, so Commands() shows only the joined
    // command.
    for (auto it = self.calls_.rbegin(); it != self.calls_.rend(); ++it) {
      if (it->device == call.device && it->command.kind == CommandKind::CdbTail) {
        it->tailConsumed = true;
        break;
      }
    }
  }
  return self.Finish(std::move(call), data, length, nullptr);
}

}  // namespace duomark::fake
