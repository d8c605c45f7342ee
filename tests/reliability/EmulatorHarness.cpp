/*
 * Routes every call the program makes into the bound bridge library through a recording tap, and
 * builds the emulated enclosure folders those calls run against. A CallTap copies the library's
 * entry slots, points five of them at the static forwarders in TapEntries, and puts the copy back
 * when destroyed. Each forwarder counts the call, can arm a one-shot emulator fault, forwards to
 * the saved entry and records a Step classified with the emulator's own command decoders.
 * EnclosureFolder drives the emulator's command line to create an enclosure, fills both disk
 * images with a per-sector pattern, and moves a fake clock forward.
 */
#include "tests/reliability/EmulatorHarness.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bridge/BridgeLibrary.h"
#include "ops/Discovery.h"
#include "protocol/RaidInfoSector.h"
#include "emulator/CommandDecoder.h"

namespace duomark::reliability {

namespace {

// Bytes per sector, used both for offsets into image files and for the pattern length.
constexpr std::size_t kSector = 512;

// The forwarders are plain functions with no context argument, so they reach the live CallTap
// through this pointer. The constructor sets it and the destructor clears it, so only one tap can
// be active at a time.
CallTap* tap = nullptr;

// Strips only trailing newlines and spaces, so emulator output such as "path\n" becomes "path".
// Carriage returns and tabs are kept.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A single-sector read or write on port 0 or 1 whose LBA equals that port's entry counts as
// configuration traffic. For example, port 1 with count 1 at configLba[1] is ConfigWrite, while
// the same LBA with count 2 is SectorWrite. The port test comes first, so a port of -1 never
// indexes the array.
Step::Kind KindOf(const emu::DecodedCommand& d, const std::array<std::uint64_t, 2>& configLba) {
  using emu::CommandType;
  const bool configLbaOfPort = (d.port == 0 || d.port == 1) && d.count == 1 &&
                               d.lba == configLba[static_cast<std::size_t>(d.port)];
  switch (d.type) {
    case CommandType::SectorRead: return configLbaOfPort ? Step::Kind::ConfigRead : Step::Kind::SectorRead;
    case CommandType::SectorWrite: return configLbaOfPort ? Step::Kind::ConfigWrite : Step::Kind::SectorWrite;
    case CommandType::Flush: return Step::Kind::Flush;
    case CommandType::ReadCapacity10:
    case CommandType::ReadCapacity16: return Step::Kind::Capacity;
    case CommandType::WarmBoot: return Step::Kind::WarmBoot;
    case CommandType::Tail: return Step::Kind::Tail;
    case CommandType::Progress: return Step::Kind::Progress;
    case CommandType::Identify:
    case CommandType::IdentifyPacket: return Step::Kind::Identify;
    case CommandType::RegisterRead: return Step::Kind::RegisterRead;
  }
  // Reached only for a command type that has no case above.
  return Step::Kind::Other;
}

// A null device leaves `device` empty, as list calls have no target.
Step Named(Step::Kind kind, const char* entry, const char* device) {
  Step step;
  step.kind = kind;
  step.entry = entry;
  if (device != nullptr) step.device = device;
  return step;
}

}  // namespace

// The five entries the tap puts into the bridge slots.
struct TapEntries {
  // Every forwarder keeps the same order: BeforeCall arms any fault before the real entry runs,
  // then the result is stored and the step recorded.
  static int BRIDGE_CALL GetUsbIdList(char* list, int maxCount) {
    tap->BeforeCall("GetUsbIdList");
    Step step = Named(Step::Kind::List, "GetUsbIdList", nullptr);
    step.result = tap->saved_.GetUsbIdList(list, maxCount);
    tap->Record(step);
    return step.result;
  }
  static int BRIDGE_CALL KVGetModelNameEx(const char* device, char* name) {
    tap->BeforeCall("KVGetModelNameEx");
    Step step = Named(Step::Kind::ModelName, "KVGetModelNameEx", device);
    step.result = tap->saved_.KVGetModelNameEx(device, name);
    tap->Record(step);
    return step.result;
  }
  static int BRIDGE_CALL KVInquiryEx(const char* device, unsigned char* data, int length) {
    tap->BeforeCall("KVInquiryEx");
    Step step = Named(Step::Kind::Inquiry, "KVInquiryEx", device);
    step.result = tap->saved_.KVInquiryEx(device, data, length);
    tap->Record(step);
    return step.result;
  }
  static int BRIDGE_CALL ATACBExecuteEx(const char* device, unsigned char* atacb, unsigned char* data,
                                        unsigned int length, int reserved) {
    tap->BeforeCall("ATACBExecuteEx");
    // Starts as Other so that a command the decoder cannot read is still recorded. Only the port
    // and the register address are taken from ATACB commands; the LBA stays 0.
    Step step = Named(Step::Kind::Other, "ATACBExecuteEx", device);
    if (const auto d = emu::DecodeAtacb(atacb, data, length)) {
      step.kind = KindOf(*d, tap->configLba_);
      step.port = d->port;
      step.address = d->registerAddress;
    }
    step.result = tap->saved_.ATACBExecuteEx(device, atacb, data, length, reserved);
    tap->Record(step);
    return step.result;
  }
  static int BRIDGE_CALL KVScsiCdbPassThroughEx(const char* device, int direction, unsigned char* cdb,
                                                int cdbLength, unsigned char* data, unsigned int length,
                                                int reserved) {
    tap->BeforeCall("KVScsiCdbPassThroughEx");
    Step step = Named(Step::Kind::Other, "KVScsiCdbPassThroughEx", device);
    if (const auto d = emu::DecodeCdb(cdb, cdbLength, direction, data, length)) {
      step.kind = KindOf(*d, tap->configLba_);
      step.port = d->port;
      step.lba = d->lba;
      // The payload is copied before the call, so the Step keeps what was sent even if the library
      // changes the buffer.
      if (step.IsWrite() && data != nullptr) step.data.assign(data, data + length);
    }
    step.result = tap->saved_.KVScsiCdbPassThroughEx(device, direction, cdb, cdbLength, data, length, reserved);
    tap->Record(step);
    return step.result;
  }
};

// Device and result are left out, so a step from a failed run can match its counterpart in a run
// without failure.
bool Step::SameCommand(const Step& other) const {
  return kind == other.kind && std::strcmp(entry, other.entry) == 0 && port == other.port &&
         lba == other.lba && address == other.address && data == other.data;
}

const char* KindName(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::ConfigRead: return "config-read";
    case Step::Kind::ConfigWrite: return "config-write";
    case Step::Kind::SectorRead: return "sector-read";
    case Step::Kind::SectorWrite: return "sector-write";
    case Step::Kind::Flush: return "flush";
    case Step::Kind::WarmBoot: return "warm-boot";
    case Step::Kind::Capacity: return "capacity";
    case Step::Kind::Progress: return "progress";
    case Step::Kind::RegisterRead: return "register-read";
    case Step::Kind::Identify: return "identify";
    case Step::Kind::Inquiry: return "inquiry";
    case Step::Kind::List: return "list";
    case Step::Kind::ModelName: return "model-name";
    case Step::Kind::Tail: return "tail";
    case Step::Kind::Other: return "other";
  }
  return "?";
}

// Produces text such as "sector-write port 1 lba 7 -> 1". std::dec is restored after the register
// address so the result prints in decimal.
std::string Describe(const Step& step, bool withResult) {
  std::ostringstream text;
  text << KindName(step.kind);
  if (step.port >= 0) text << " port " << step.port;
  if (step.kind == Step::Kind::SectorWrite || step.kind == Step::Kind::SectorRead) text << " lba " << step.lba;
  if (step.kind == Step::Kind::RegisterRead) text << " register 0x" << std::hex << step.address << std::dec;
  if (withResult) text << " -> " << step.result;
  return text.str();
}

// `saved_` copies the slots before any are replaced; the destructor assigns it back. Only these
// five slots are redirected.
CallTap::CallTap(std::string stateDir, std::array<std::uint64_t, 2> configLba, int failCall)
    : dir_(std::move(stateDir)), configLba_(configLba), failCall_(failCall), saved_(Bridge()) {
  tap = this;
  BridgeLibrary& slots = Bridge();
  slots.GetUsbIdList = &TapEntries::GetUsbIdList;
  slots.KVGetModelNameEx = &TapEntries::KVGetModelNameEx;
  slots.KVInquiryEx = &TapEntries::KVInquiryEx;
  slots.ATACBExecuteEx = &TapEntries::ATACBExecuteEx;
  slots.KVScsiCdbPassThroughEx = &TapEntries::KVScsiCdbPassThroughEx;
}

CallTap::~CallTap() {
  Bridge() = saved_;
  tap = nullptr;
}

void CallTap::BeforeCall(const char* entry) {
  // The counter is 1-based, so a `failCall` of 0 never matches. The emulator is told to fail the
  // next command of this entry, which the forwarder sends right after.
  if (++calls_ == failCall_) emu::test::EmuOk(dir_, std::string("fail 1 ") + entry);
}

// The fake clock is set before `init`, and the disks exist before their images are filled. Each
// image is opened for update, so it must already exist; sectors are written in order from LBA 0.
std::unique_ptr<EnclosureFolder> EnclosureFolder::Create(std::uint64_t sectors0, std::uint64_t sectors1) {
  std::unique_ptr<EnclosureFolder> folder(new EnclosureFolder);
  emu::test::SetFakeClock(folder->Dir(), folder->now_);
  folder->Emu("init");
  folder->Emu("add-enclosure --name Duomark --serial REL0001");
  folder->Emu("add-disk 1 1 --sectors " + std::to_string(sectors0) + " --model ALPHA --serial A0001");
  folder->Emu("add-disk 1 2 --sectors " + std::to_string(sectors1) + " --model BETA --serial B0002");
  folder->Emu("set 1 --boot-delay " + std::to_string(kBootDelayMs) + " --rebuild-rate 1000000");
  const std::uint64_t sectors[2] = {sectors0, sectors1};
  for (int port = 0; port < 2; ++port) {
    std::fstream image(folder->ImagePath(port), std::ios::in | std::ios::out | std::ios::binary);
    for (std::uint64_t lba = 0; lba < sectors[port]; ++lba) {
      const Bytes sector = Pattern(port, lba);
      image.write(reinterpret_cast<const char*>(sector.data()), static_cast<std::streamsize>(sector.size()));
    }
  }
  return folder;
}

// The copy's clock starts from the same reading. The loop skips the listener folder "events".
std::unique_ptr<EnclosureFolder> EnclosureFolder::Copy() const {
  std::unique_ptr<EnclosureFolder> copy(new EnclosureFolder);
  copy->now_ = now_;
  for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
    // Listener sockets belong to their owners; the copy starts without any.
    if (entry.path().filename() == "events") continue;
    std::filesystem::copy(entry.path(), copy->Dir() / entry.path().filename(),
                          std::filesystem::copy_options::recursive);
  }
  return copy;
}

// Overwrites the variable for the whole process, so the last folder used wins.
void EnclosureFolder::Use() const { ::setenv("DUOMARK_EMU_DIR", Dir().c_str(), 1); }

void EnclosureFolder::RestoreState(const EnclosureFolder& from) {
  std::filesystem::copy_file(from.Dir() + "/state.json", Dir() + "/state.json",
                             std::filesystem::copy_options::overwrite_existing);
  // A stamp the library has not seen yet makes it read the state again.
  static std::uint64_t stamp = 0x5EED'0000'0000'0000;
  // The counter is static, so every call in the program writes a different value. It overwrites
  // the first 8 bytes of state.lock in host byte order.
  ++stamp;
  std::fstream lock(Dir() + "/state.lock", std::ios::in | std::ios::out | std::ios::binary);
  lock.write(reinterpret_cast<const char*>(&stamp), sizeof stamp);
}

// The same byte offset, lba times 512, is used in the file and in `image`. So `image` must hold at
// least lba + count sectors.
void CopySectorsInto(const std::string& path, const Bytes& image, std::uint64_t lba, std::uint64_t count) {
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(lba * kSector));
  out.write(reinterpret_cast<const char*>(image.data() + lba * kSector), static_cast<std::streamsize>(count * kSector));
}

void EnclosureFolder::Advance(std::int64_t ms) {
  // Readings accumulate; a negative `ms` moves the clock back.
  now_ += ms;
  emu::test::SetFakeClock(Dir(), now_);
}

std::string EnclosureFolder::ImagePath(int port) const {
  // Ports here are 0-based and the emulator's disks 1-based, always in enclosure 1.
  return Trimmed(Emu("image 1 " + std::to_string(port + 1)));
}

Bytes EnclosureFolder::ReadImage(int port) const { return ReadFileBytes(ImagePath(port)); }

std::tm LocalTimeAt(std::int64_t ms) {
  // Integer division truncates the milliseconds, so 1500 ms becomes second 1. gmtime_r gives UTC.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm t{};
  ::gmtime_r(&seconds, &t);
  return t;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The buffer is sized from file_size before the read, which throws
  // std::filesystem::filesystem_error if the file is missing.
  Bytes bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Bytes EnclosureFolder::Pattern(int port, std::uint64_t lba) {
  Bytes sector(kSector);
  // Never "KV" at the start: a patterned disk is never mistaken for a configured one.
  sector[0] = static_cast<std::uint8_t>(0xD0 + port);
  for (std::size_t i = 1; i < kSector; ++i)
    sector[i] = static_cast<std::uint8_t>(lba * 131 + i * 7 + static_cast<std::uint64_t>(port) * 59 + 1);
  return sector;
}

void* BoundLibrary() {
  // Bound on the first call only. Later calls return the same handle, even if binding gave null.
  static void* handle = BindBridgeLibrary();
  return handle;
}

std::unique_ptr<DeviceTable> Discover() {
  auto table = MakeDeviceTable();
  // Uses a fresh table and default texts, so nothing from an earlier discovery carries over.
  RunDiscovery(*table, Texts{});
  return table;
}

std::array<std::uint64_t, 2> ConfigLbas(const DeviceRecord& record) {
  // Each port's configuration LBA lies a fixed offset below that disk's maximum LBA.
  return {record.DiskMaxLba[0] - sector::kOffsetFromMaxLba, record.DiskMaxLba[1] - sector::kOffsetFromMaxLba};
}

}  // namespace duomark::reliability
