// Whole operations on emulated enclosures through the production binding of the
// built stand-in library, with every library call watched at the binding and any
// one of them failed through the emulator's own fault injection.
//
// An enclosure is prepared once as a template (state folder, disk images, and the
// device table a discovery made of it); every case runs on a fresh copy, so each
// failure starts from the same disks.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/DeviceRecord.h"
#include "model/Texts.h"
#include "tests/emulator/EmulatorTestSupport.h"

namespace duomark::reliability {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::int64_t kStartMs = 1'700'000'000'000;
inline constexpr std::int64_t kBootDelayMs = 1500;

// One library call as the program made it, told apart the way the emulator tells
// commands apart.
struct Step {
  enum class Kind {
    ConfigRead, ConfigWrite, SectorRead, SectorWrite, Flush, WarmBoot, Capacity, Progress,
    RegisterRead, Identify, Inquiry, List, ModelName, Tail, Other,
  };
  Kind kind = Kind::Other;
  const char* entry = "";  // the library call that carried it
  std::string device;      // the identifier it was sent to
  int port = -1;
  std::uint64_t lba = 0;
  std::uint16_t address = 0;  // register reads
  Bytes data;                 // what a write sent
  int result = 0;

  bool IsWrite() const { return kind == Kind::ConfigWrite || kind == Kind::SectorWrite; }
  bool SameCommand(const Step& other) const;
};
const char* KindName(Step::Kind kind);
std::string Describe(const Step& step, bool withResult = true);

// Sits between the program and the bound library for its lifetime. The nth call
// (1-based) is failed by telling the emulator to fail the next command of that call.
class CallTap {
 public:
  // `configLba` tells configuration-sector reads and writes from other sector commands.
  CallTap(std::string stateDir, std::array<std::uint64_t, 2> configLba, int failCall = 0);
  ~CallTap();
  CallTap(const CallTap&) = delete;
  CallTap& operator=(const CallTap&) = delete;

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  friend struct TapEntries;
  void BeforeCall(const char* entry);
  void Record(Step step) { steps_.push_back(std::move(step)); }

  std::string dir_;
  std::array<std::uint64_t, 2> configLba_;
  int failCall_;
  int calls_ = 0;
  BridgeLibrary saved_;
  std::vector<Step> steps_;
};

// A state folder with one enclosure whose two disks are filled with a pattern
// unique to each disk and sector, so that any stray write shows.
class EnclosureFolder {
 public:
  static std::unique_ptr<EnclosureFolder> Create(std::uint64_t sectors0, std::uint64_t sectors1);
  // A copy of the folder as it is now, with its own images.
  std::unique_ptr<EnclosureFolder> Copy() const;

  const std::string& Dir() const { return folder_.Path(); }
  // Makes this the folder the bound library works on.
  void Use() const;
  // Puts back the emulator state of `from`, which the library then reloads; the
  // images stay as they are.
  void RestoreState(const EnclosureFolder& from);

  std::string Emu(const std::string& args) const { return emu::test::EmuOk(Dir(), args); }
  nlohmann::json Enclosure() const { return emu::test::Show(Dir())["enclosures"][0]; }
  void Advance(std::int64_t ms);
  std::int64_t Now() const { return now_; }

  std::string ImagePath(int port) const;
  Bytes ReadImage(int port) const;
  // The sector `lba` of a port's disk as the pattern fills it before anything is written.
  static Bytes Pattern(int port, std::uint64_t lba);

 private:
  EnclosureFolder() = default;

  emu::test::TempFolder folder_;
  std::int64_t now_ = kStartMs;
};

// The program's local time at an emulator clock reading, so that time stamps move
// with the emulated time (UTC stands in for the local zone).
std::tm LocalTimeAt(std::int64_t ms);

// The whole file, in one read.
Bytes ReadFileBytes(const std::string& path);
// Overwrites `count` sectors of the image file at `path` with those of `image`.
void CopySectorsInto(const std::string& path, const Bytes& image, std::uint64_t lba, std::uint64_t count);

// Binds the built stand-in library once for the whole test program.
void* BoundLibrary();

// The table a discovery makes of the folder in use.
std::unique_ptr<DeviceTable> Discover();
// The configuration sector LBA of both ports of a discovered record.
std::array<std::uint64_t, 2> ConfigLbas(const DeviceRecord& record);

}  // namespace duomark::reliability
