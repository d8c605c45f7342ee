// What the benchmarks share: private emulator folders filled in-process, the
// stand-in library bound as the program binds it, and a shim over the five
// called entry points that counts calls and keeps the program's own CPU time
// apart from the time spent inside the library.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bridge/BridgeLibrary.h"
#include "model/DeviceRecord.h"

namespace duomark::bench {

// Set by --quick: fewer and shorter runs that only prove every measure works.
bool QuickMode();
void SetQuickMode(bool quick);

// A temporary folder (an emulator's state, say), removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Kinds of enclosure the benchmarks are built from; every disk is a 48-bit 500 GB disk.
enum class EnclosureKind {
  HealthyMirror,    // USB, RAID 1 over two disks whose sectors agree
  StripedPair,      // USB, RAID 0 over two disks
  MirrorNewTarget,  // USB, RAID 1 on disk 1; disk 2 is a blank replacement
  RebuildingMirror, // USB, RAID 1 whose disk 1 carries the rebuild mark (rebuild running)
};
inline constexpr std::uint64_t kDiskSectors = 976773168;

// Adds `count` enclosures of one kind to the folder, each answering every command
// after `latencyUs` microseconds.
void AddEnclosures(const std::string& dir, EnclosureKind kind, int count, std::int64_t latencyUs = 0);
// The set a new user finds (four enclosures, one of them on 1394).
void AddDemoSet(const std::string& dir);
// Holds the next command of `kind` for disk `disk` (1 or 2) of enclosure `number`
// (1-based) for `ms` before it answers, as a failing disk would.
void HoldCommand(const std::string& dir, int number, const std::string& kind, int disk, std::int64_t ms);

// Points the bound library at `dir` for one scope.
class UseFolder {
 public:
  explicit UseFolder(const std::string& dir);
  ~UseFolder();
  UseFolder(const UseFolder&) = delete;
  UseFolder& operator=(const UseFolder&) = delete;
};

// Binds libKVUsbDll.so from beside the executable once, exactly as the program does,
// and puts the shim over the five called slots. Throws when the binding fails.
void BindEmulatedLibrary();

// The five called entries, in the order of BridgeLibrary's typed slots.
enum Entry { kGetUsbIdList, kModelName, kInquiry, kAtacb, kPassThrough, kEntryCount };
const char* EntryName(int entry);

struct CallCounts {
  std::array<std::int64_t, kEntryCount> calls{};
  std::int64_t Total() const;
};

// Counts the calls made through the shim, and the thread CPU time spent outside
// the library between Start() and Stop(): the program's own share.
class ShimMeter {
 public:
  void Start();
  // Returns the program's CPU time in nanoseconds, less the shim's own cost.
  std::int64_t Stop();
  const CallCounts& Counts() const;
  // Wall time spent inside the library calls between Start() and Stop().
  std::int64_t LibraryWallNs() const;
};
ShimMeter& Meter();

// Thread CPU time of the calling thread.
std::int64_t ThreadCpuNs();
std::int64_t MonotonicNs();

// The refresh as the window runs it: discovery, then the status update of the first
// enclosure. Returns the number of enclosures found.
int Refresh(DeviceTable& table);

}  // namespace duomark::bench
