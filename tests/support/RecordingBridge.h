// A fake bridge library for tests. It puts its own functions into the Bridge()
// slots, records every call with its bytes, and answers from a script:
//
//   fake::RecordingBridge bridge;                        // installed until destroyed
//   auto& box = bridge.AddEnclosure("USB#0001");         // a simulated enclosure
//   box.disks[0] = fake::FakeDisk::WithSectors(976773168, "MODEL A", "SERIAL A");
//   bridge.FailNth(fake::CommandKind::SectorWrite, 2);   // the second sector write fails
//   ... run the code under test ...
//   EXPECT_EQ(bridge.Commands()[0].kind, fake::CommandKind::SectorWrite);
//
// Answers, first match wins: FailCall / FailNth, then answers queued with Queue(),
// then a responder set with OnCommand(), then OnAnyCall(), then the simulated
// enclosures, and for an unknown device a plain success without data.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BridgeLibrary.h"
#include "tests/support/HexBytes.h"
#include "tests/support/IdentifyData.h"
#include "tests/support/TempFolder.h"

namespace duomark::fake {

// The library entry a call went to.
enum class Entry { UsbIdList, ModelName, Inquiry, Atacb, ScsiPassThrough };

// What a call asked for, decoded from its CDB or ATA command block by the emulator's
// decoder (emulator/CommandDecoder.h), as the emulated firmware reads it.
enum class CommandKind {
  Unknown,         // a command the decoder refuses as malformed: it fails
  SectorRead,      // ATA PASS-THROUGH (12 or 16) READ SECTORS (EXT)
  SectorWrite,     // ATA PASS-THROUGH (12 or 16) WRITE SECTORS (EXT)
  Flush,           // ATA PASS-THROUGH(12) FLUSH CACHE
  ReadCapacity10,
  ReadCapacity16,
  WarmBoot,
  CdbTail,         // first step of a 16-byte CDB on 1394; merged away by Commands()
  RebuildProgress,
  RegisterRead,
  Identify,
  IdentifyPacket,
  Inquiry,
  UsbIdList,
  ModelName,
};
const char* KindName(CommandKind kind);

struct Command {
  CommandKind kind = CommandKind::Unknown;
  std::uint64_t lba = 0;     // sector commands
  int port = -1;             // sector commands, flush and IDENTIFY, when the device byte names one
  bool lba48 = false;        // sent as the 16-byte form
  bool viaTail = false;      // the 16-byte form sent in two steps (1394)
  std::uint16_t address = 0; // register reads
  std::string device;
  int direction = -1;        // pass-through calls
  std::uint32_t length = 0;  // data length handed to the library
  std::vector<std::uint8_t> dataOut;  // bytes sent to the device (sector writes)
  int result = 0;            // what the fake answered
};
std::string Describe(const Command& command);

struct Call {
  Entry entry = Entry::ScsiPassThrough;
  std::string device;
  int direction = -1;                        // pass-through only
  std::vector<std::uint8_t> cdb;             // pass-through only, as sent
  std::array<std::uint8_t, 24> atacb{};      // ATACB only, as sent (before the status write-back)
  std::vector<std::uint8_t> dataOut;         // data handed to the device (direction 0)
  std::uint32_t length = 0;
  bool hasData = false;                      // a data buffer was passed
  int reserved = 0;                          // the trailing argument, always 0 from us
  int result = 0;                            // what the fake answered
  Command command;                           // decoded; a 1394 main step carries its tail's bytes
  bool tailConsumed = false;                 // a CdbTail call whose main step followed
};

// One answer.
struct Reply {
  int result = 1;
  std::vector<std::uint8_t> data;  // copied into the caller's buffer (at most length bytes), even on failure
  std::uint8_t atacbStatus = 0;    // written back into byte 8 of the ATA command block

  static Reply Ok(std::vector<std::uint8_t> data = {}) { return Reply{1, std::move(data), 0}; }
  static Reply Fail(int result = 0) { return Reply{result, {}, 0}; }
  static Reply AtaError() { return Reply{1, {}, 0x04}; }  // the call works, the ATA command failed
};
using Responder = std::function<Reply(const Call&)>;

// A disk on one port of a simulated enclosure.
struct FakeDisk {
  testing::IdentifyBlock identify{};
  bool identifyFails = false;
  std::map<std::uint64_t, std::array<std::uint8_t, 512>> sectors;  // unwritten sectors read as zero

  // IDENTIFY data of a disk with `sectorCount` user sectors (48-bit when above 28 bits
  // or when lba48 is set) and the given model and serial texts.
  static FakeDisk WithSectors(std::uint64_t sectorCount, const std::string& model = "FAKE DISK",
                              const std::string& serial = "FAKE0001", bool lba48 = true);
  std::uint64_t MaxLba() const;
  // The configuration sector as the disk holds it (zeros when never written).
  std::array<std::uint8_t, 512> Sector(std::uint64_t lba) const;
};

// One simulated enclosure: its inquiry data, presence registers and disks.
struct FakeEnclosure {
  std::string path;
  std::string modelName = "Fake Enclosure";
  std::array<std::uint8_t, 40> inquiry{};  // see SetInquiry
  bool answersGate = true;                 // register 0x720F read succeeds
  std::optional<FakeDisk> disks[2];
  std::uint64_t capacityLastLba = 0;       // READ CAPACITY answers
  std::uint32_t capacityBlockLength = 512;
  int warmBootResult = 1;
  int warmBoots = 0;
  std::uint64_t rebuildMaxLba = 0;         // rebuild progress answer
  std::uint64_t rebuildCurrentLba = 0;

  void SetInquiry(const std::string& vendor, const std::string& product,
                  const std::string& chipCode);
};

// The byte helpers, where the tests of the fake's users look for them.
using testing::Hex;
using testing::RawAtaString;
using testing::ToHex;

class RecordingBridge {
 public:
  RecordingBridge();
  ~RecordingBridge();
  RecordingBridge(const RecordingBridge&) = delete;
  RecordingBridge& operator=(const RecordingBridge&) = delete;

  // The nth library call (1-based, counting every entry since the last ClearCalls)
  // answers `result` and does nothing else.
  void FailCall(int n, int result = 0);
  // The nth call of `kind` (1-based) answers `result` and does nothing else.
  void FailNth(CommandKind kind, int n, int result = 0);
  void Queue(CommandKind kind, Reply reply);
  void OnCommand(CommandKind kind, Responder responder);
  void OnAnyCall(Responder responder);
  // Drops every failure, queued answer and responder; the enclosures stay.
  void ClearScript();

  FakeEnclosure& AddEnclosure(const std::string& path);
  FakeEnclosure* Enclosure(const std::string& path);
  // Extra identifiers GetUsbIdList returns after the enclosures' paths, in order.
  std::vector<std::string> extraIds;

  const std::vector<Call>& Calls() const { return calls_; }
  // Decoded commands in order; a 1394 tail step and its main step become one command.
  std::vector<Command> Commands() const;
  std::vector<Command> Commands(CommandKind kind) const;
  void ClearCalls();

  // Entry points installed into Bridge(); public so tests can also call them directly.
  static int BRIDGE_CALL GetUsbIdList(char* list, int maxCount);
  static int BRIDGE_CALL KVGetModelNameEx(const char* devicePath, char* name);
  static int BRIDGE_CALL KVInquiryEx(const char* devicePath, unsigned char* data, int length);
  static int BRIDGE_CALL ATACBExecuteEx(const char* devicePath, unsigned char* atacb, unsigned char* data,
                            unsigned int length, int reserved);
  static int BRIDGE_CALL KVScsiCdbPassThroughEx(const char* devicePath, int direction, unsigned char* cdb,
                                    int cdbLength, unsigned char* data, unsigned int length,
                                    int reserved);
  // The fake enclosures live in this process: their locks in a folder of its own, as a
  // library whose enclosures are one user's files names one.
  static int BRIDGE_CALL DuomarkEnclosureLockFolder(char* folder, int size);

 private:
  Reply Answer(const Call& call);
  Reply Simulate(const Call& call);
  int Finish(Call call, unsigned char* data, unsigned int length, unsigned char* atacb);

  BridgeLibrary saved_;
  testing::TempFolder lockFolder_;
  std::vector<Call> calls_;
  std::map<std::string, FakeEnclosure> enclosures_;
  std::vector<std::string> enclosureOrder_;
  std::map<int, int> failCalls_;
  std::map<CommandKind, std::map<int, int>> failNth_;
  std::map<CommandKind, int> seen_;
  std::map<CommandKind, std::deque<Reply>> queued_;
  std::map<CommandKind, Responder> responders_;
  Responder anyCall_;
  std::map<std::string, std::array<std::uint8_t, 4>> pendingTail_;
};

// Decodes one call on its own (a 1394 main step without its tail lacks LBA bits 23-16 and the port).
Command Decode(const Call& call);

}  // namespace duomark::fake
