// What the bridge firmware of an emulated enclosure does on its own: reading the
// configuration sectors at power-on and after a warm boot, exporting a volume,
// rebuilding a mirror, and noticing disks come and go. Works on the state of an
// open StoreSession; time comes from the store's clock, so nothing here sleeps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/ConfigSector.h"
#include "emulator/EmulatorState.h"
#include "emulator/EventChannel.h"
#include "emulator/StateStore.h"

namespace duomark::emu {

// The rebuild's first state byte on the source: 1 while copying, 2 when done.
// The host clears both bytes when it has seen the end.
inline constexpr std::uint8_t kRebuildStateCopying = 0x01;
inline constexpr std::uint8_t kRebuildStateCopied = 0x02;

struct RebuildProgress {
  std::uint64_t maxLba = 0;
  std::uint64_t currentLba = 0;
};

class Firmware {
 public:
  // Events the firmware causes are appended to `events`, to be sent once the
  // store's lock is given back.
  Firmware(StateStore& store, std::vector<DiskEvent>& events);

  std::int64_t NowMs() const { return now_; }

  // Catches up with the clock: ends a boot whose delay has passed and moves a
  // running rebuild on, copying what it has reached.
  void Settle(Enclosure& e);
  void SettleAll();
  // When Settle will next have something to do for `e`, if ever.
  std::optional<std::int64_t> NextDeadline(const Enclosure& e) const;

  // Reads the members' configuration sectors as at power-on: the exported
  // volume, and a rebuild when a source carries the mark.
  void PowerOn(Enclosure& e) { PowerOn(e, now_); }
  void WarmBoot(Enclosure& e);
  void Unplug(Enclosure& e);
  void Plug(Enclosure& e);
  void Pull(Enclosure& e, int port);
  void Insert(Enclosure& e, int port);  // a pulled disk back, or a new one
  // The rate changes from now on; progress made so far is kept.
  void SetRebuildRate(Enclosure& e, std::uint64_t sectorsPerSecond);

  // Sector access to one member, as an ATA command addressed to it would do it.
  // False for an absent disk or a range outside it.
  bool ReadMember(Enclosure& e, int port, std::uint64_t lba, std::uint32_t count, std::uint8_t* out);
  bool WriteMember(Enclosure& e, int port, std::uint64_t lba, std::uint32_t count, const std::uint8_t* in);
  bool FlushMember(Enclosure& e, int port);

  // The LBA of a member's configuration sector, from the size it reports.
  std::optional<std::uint64_t> ConfigLba(const Enclosure& e, int port) const;
  std::optional<ConfigSectorView> ReadConfig(Enclosure& e, int port);
  // The same for any disk of the folder, pulled or not (for the control tool).
  std::optional<ConfigSectorView> ReadDiskConfig(const EmulatedDisk& disk);

  RebuildProgress Progress(const Enclosure& e) const;

 private:
  void PowerOn(Enclosure& e, std::int64_t atMs);
  void DeriveVolume(Enclosure& e);
  void MaybeStartRebuild(Enclosure& e, std::int64_t atMs);
  void AdvanceRebuild(Enclosure& e);
  void StopRebuild(Enclosure& e);
  bool WriteRebuildState(Enclosure& e, int port, bool finished);
  bool ReadDisk(const EmulatedDisk& disk, std::uint64_t lba, std::uint32_t count, std::uint8_t* out);
  void Emit(const Enclosure& e, DiskEvent::Kind kind, int port);

  StateStore& store_;
  std::vector<DiskEvent>& events_;
  std::int64_t now_;
};

}  // namespace duomark::emu
