#include "tests/support/RecordingBridge.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "bridge/Commands.h"
#include "protocol/AtaIdentity.h"
#include "protocol/CommandBytes.h"

namespace duomark::fake {

namespace {

RecordingBridge* g_active = nullptr;

RecordingBridge& Active() {
  if (g_active == nullptr) throw std::logic_error("no RecordingBridge installed");
  return *g_active;
}

int PortFromPassThroughDevice(std::uint8_t device) {
  switch (device & 0xF0) {
    case 0x40: return 0;
    case 0x50: return 1;
    default: return 2;
  }
}

int PortFromAtacbDevice(std::uint8_t device) {
  return device == 0x00 ? 0 : device == 0x10 ? 1 : 2;
}

Command DecodeCdb16(const std::uint8_t* b, Command c) {
  using namespace cdb::pt16;
  if (b[0] == cdb::kServiceActionIn16 && b[1] == cdb::kReadCapacity16Action) {
    c.kind = CommandKind::ReadCapacity16;
    return c;
  }
  if (b[0] != cdb::kAtaPassThrough16) return c;
  if (b[kCommand] == ata::kReadSectorsExt) c.kind = CommandKind::SectorRead;
  if (b[kCommand] == ata::kWriteSectorsExt) c.kind = CommandKind::SectorWrite;
  c.lba48 = true;
  c.lba = std::uint64_t{b[kLba7_0]} | std::uint64_t{b[kLba15_8]} << 8 |
          std::uint64_t{b[kLba23_16]} << 16 | std::uint64_t{b[kLba31_24]} << 24 |
          std::uint64_t{b[kLba39_32]} << 32 | std::uint64_t{b[kLba47_40]} << 40;
  c.port = PortFromPassThroughDevice(b[kDevice]);
  return c;
}

Command DecodeCdb12(const std::uint8_t* b, Command c) {
  using namespace cdb::pt12;
  if (b[0] == cdb::kReadCapacity10) {
    c.kind = CommandKind::ReadCapacity10;
  } else if (b[0] == cdb::kVendor && b[1] == cdb::kVendorBridgeControl) {
    if (b[2] == cdb::kVendorWarmBoot) c.kind = CommandKind::WarmBoot;
    if (b[2] == cdb::kVendorCdbTail) c.kind = CommandKind::CdbTail;
  } else if (b[0] == cdb::kVendor && b[1] == cdb::kVendorQuery &&
             b[2] == cdb::kVendorRebuildProgress) {
    c.kind = CommandKind::RebuildProgress;
  } else if (b[0] == cdb::kAtaPassThrough12) {
    if (b[kCommand] == ata::kReadSectors) c.kind = CommandKind::SectorRead;
    if (b[kCommand] == ata::kWriteSectors) c.kind = CommandKind::SectorWrite;
    if (b[kCommand] == ata::kFlushCache) c.kind = CommandKind::Flush;
    c.port = PortFromPassThroughDevice(b[kDevice]);
    if (c.kind != CommandKind::Flush) {
      c.lba = std::uint64_t{b[kLba7_0]} | std::uint64_t{b[kLba15_8]} << 8 |
              std::uint64_t{b[kLba23_16]} << 16 | std::uint64_t{b[kDevice] & 0x0Fu} << 24;
    }
  }
  return c;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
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
    case Entry::Atacb: {
      const auto& a = call.atacb;
      const std::uint8_t command = a[AtacbBlock::kCommand];
      if (command == ata::kBridgeRegisterRead) {
        c.kind = CommandKind::RegisterRead;
        c.address = static_cast<std::uint16_t>(a[AtacbBlock::kAddressHigh] << 8 |
                                               a[AtacbBlock::kAddressLow]);
      } else if (command == ata::kIdentifyDevice || command == ata::kIdentifyPacketDevice) {
        c.kind = command == ata::kIdentifyDevice ? CommandKind::Identify
                                                 : CommandKind::IdentifyPacket;
        c.port = PortFromAtacbDevice(a[AtacbBlock::kDevice]);
      }
      return c;
    }
    case Entry::ScsiPassThrough:
      if (call.cdb.size() == 16) return DecodeCdb16(call.cdb.data(), c);
      if (call.cdb.size() == 12) return DecodeCdb12(call.cdb.data(), c);
      return c;
  }
  return c;
}

FakeDisk FakeDisk::WithSectors(std::uint64_t sectorCount, const std::string& model,
                               const std::string& serial, bool lba48) {
  FakeDisk disk;
  disk.identify = testing::IdentifyData(sectorCount, model, serial, lba48);
  return disk;
}

std::uint64_t FakeDisk::MaxLba() const { return IdentifyMaxLba(identify.data()); }

std::array<std::uint8_t, 512> FakeDisk::Sector(std::uint64_t lba) const {
  auto it = sectors.find(lba);
  return it == sectors.end() ? std::array<std::uint8_t, 512>{} : it->second;
}

void FakeEnclosure::SetInquiry(const std::string& vendor, const std::string& product,
                               const std::string& chipCode) {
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
  saved_ = Bridge();
  BridgeLibrary& lib = Bridge();
  lib.GetUsbIdList = &RecordingBridge::GetUsbIdList;
  lib.KVGetModelNameEx = &RecordingBridge::KVGetModelNameEx;
  lib.KVInquiryEx = &RecordingBridge::KVInquiryEx;
  lib.ATACBExecuteEx = &RecordingBridge::ATACBExecuteEx;
  lib.KVScsiCdbPassThroughEx = &RecordingBridge::KVScsiCdbPassThroughEx;
  lib.DuomarkEnclosureLockFolder = &RecordingBridge::DuomarkEnclosureLockFolder;
  lib.entries[kEntry_GetUsbIdList] = reinterpret_cast<void*>(lib.GetUsbIdList);
  lib.entries[kEntry_KVGetModelNameEx] = reinterpret_cast<void*>(lib.KVGetModelNameEx);
  lib.entries[kEntry_KVInquiryEx] = reinterpret_cast<void*>(lib.KVInquiryEx);
  lib.entries[kEntry_ATACBExecuteEx] = reinterpret_cast<void*>(lib.ATACBExecuteEx);
  lib.entries[kEntry_KVScsiCdbPassThroughEx] = reinterpret_cast<void*>(lib.KVScsiCdbPassThroughEx);
  g_active = this;
}

int BRIDGE_CALL RecordingBridge::DuomarkEnclosureLockFolder(char* folder, int size) {
  const std::string path = Active().lockFolder_.Path().string();
  if (static_cast<int>(path.size()) >= size) return 0;
  std::memcpy(folder, path.c_str(), path.size() + 1);
  return 1;
}

RecordingBridge::~RecordingBridge() {
  Bridge() = saved_;
  g_active = nullptr;
}

void RecordingBridge::FailCall(int n, int result) { failCalls_[n] = result; }
void RecordingBridge::FailNth(CommandKind kind, int n, int result) { failNth_[kind][n] = result; }
void RecordingBridge::Queue(CommandKind kind, Reply reply) { queued_[kind].push_back(std::move(reply)); }
void RecordingBridge::OnCommand(CommandKind kind, Responder responder) {
  responders_[kind] = std::move(responder);
}
void RecordingBridge::OnAnyCall(Responder responder) { anyCall_ = std::move(responder); }

void RecordingBridge::ClearScript() {
  failCalls_.clear();
  failNth_.clear();
  queued_.clear();
  responders_.clear();
  anyCall_ = nullptr;
}

FakeEnclosure& RecordingBridge::AddEnclosure(const std::string& path) {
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
  const int callNumber = static_cast<int>(calls_.size()) + 1;
  const CommandKind kind = call.command.kind;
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
      if (d == nullptr || c.lba > d->MaxLba()) return Reply::Fail();
      const auto sector = d->Sector(c.lba);
      return Reply::Ok({sector.begin(), sector.end()});
    }
    case CommandKind::SectorWrite: {
      FakeDisk* d = disk();
      if (d == nullptr || c.lba > d->MaxLba()) return Reply::Fail();
      std::array<std::uint8_t, 512> sector{};
      std::copy_n(call.dataOut.begin(), std::min<std::size_t>(call.dataOut.size(), 512),
                  sector.begin());
      d->sectors[c.lba] = sector;
      return Reply::Ok();
    }
    case CommandKind::Flush:
      return disk() != nullptr ? Reply::Ok() : Reply::Fail();
    case CommandKind::ReadCapacity10: {
      std::vector<std::uint8_t> answer;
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
      return Reply{box->warmBootResult, {}, 0};
    case CommandKind::RebuildProgress: {
      std::vector<std::uint8_t> answer(12);
      PutLittleEndian(answer.data(), box->rebuildMaxLba, 6);
      PutLittleEndian(answer.data() + 6, box->rebuildCurrentLba, 6);
      return Reply::Ok(std::move(answer));
    }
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
    std::memcpy(data, reply.data.data(), std::min<std::size_t>(reply.data.size(), length));
  }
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
  const Reply reply = self.Answer(call);
  int count = 0;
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
    if (list != nullptr) {
      std::memcpy(list, reply.data.data(),
                  std::min<std::size_t>(reply.data.size(), static_cast<std::size_t>(maxCount) * 64));
    }
  }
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
  call.cdb.assign(cdb, cdb + std::max(cdbLength, 0));
  call.hasData = data != nullptr;
  call.length = length;
  call.reserved = reserved;
  if (direction == kDirectionOut && data != nullptr) call.dataOut.assign(data, data + length);
  call.command = Decode(call);

  // A 1394 bridge joins a tail step with the next CDB on the same device.
  auto pending = self.pendingTail_.find(call.device);
  if (call.command.kind == CommandKind::CdbTail) {
    std::array<std::uint8_t, 4> tail{};
    std::copy_n(call.cdb.begin() + cdb::kTailFirst, tail.size(), tail.begin());
    const int result = self.Finish(std::move(call), data, length, nullptr);
    if (result == 1) self.pendingTail_[self.calls_.back().device] = tail;
    return result;
  }
  if (pending != self.pendingTail_.end() && call.cdb.size() == 12) {
    std::uint8_t full[16];
    std::copy(call.cdb.begin(), call.cdb.end(), full);
    std::copy(pending->second.begin(), pending->second.end(), full + 12);
    self.pendingTail_.erase(pending);
    Command joined = DecodeCdb16(full, call.command);
    joined.viaTail = true;
    call.command = joined;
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
