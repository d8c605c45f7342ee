// The stand-in bridge library behind the exported names: each call locks the
// state folder, lets the firmware catch up with the clock, checks the injected
// faults, runs the command, writes the trace line and sends the disk events.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "emulator/Firmware.h"
#include "emulator/StateStore.h"

namespace duomark::emu {

class BridgeEmulator {
 public:
  // Follows the state folder (DUOMARK_EMU_DIR and its defaults) at every call.
  BridgeEmulator();
  // A fixed folder and clock.
  BridgeEmulator(std::string dir, Clock clock);
  ~BridgeEmulator();
  BridgeEmulator(const BridgeEmulator&) = delete;
  BridgeEmulator& operator=(const BridgeEmulator&) = delete;

  int GetUsbIdList(char* list, int maxCount);
  int GetModelName(const char* device, char* name);
  int Inquiry(const char* device, unsigned char* data, int length);
  int AtacbExecute(const char* device, unsigned char* atacb, unsigned char* data, unsigned int length);
  int ScsiPassThrough(const char* device, int direction, unsigned char* cdb, int cdbLength, unsigned char* data,
                      unsigned int length);
  // The entries that exist only to be bound: they are traced and fail.
  int Uncalled(const char* name);
  // Where the programs lock the enclosures for writing: locks/ in the state folder,
  // made private to the user when missing. 0 when the folder cannot be used (there are
  // no enclosures then) or the path does not fit.
  int EnclosureLockFolder(char* folder, int size);

  // How an enclosure's latency, and a hang aimed at a command, is spent: waits until
  // `microseconds` have passed since `since`, the moment the call came in, so the
  // emulator's own work lies inside the round trip instead of adding to it. Tests
  // watch it instead of the clock.
  using Sleeper = std::function<void(std::int64_t microseconds, std::chrono::steady_clock::time_point since)>;
  void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

  // A warm boot must end, and announce the disks, even when nobody calls: this
  // thread settles the folder when a boot or rebuild is due, and about once a
  // second in case another process started one.
  void StartTimer();
  void StopTimer();
  // One pass of that thread: milliseconds until the next thing falls due.
  std::optional<std::int64_t> SettleNow();

 private:
  // A body adds to `heldMs` the time a hang aimed at its command holds it.
  using Body = std::function<int(Enclosure&, Firmware&, StateStore&, std::int64_t& heldMs)>;
  std::shared_ptr<StateStore> Store();
  // Runs `body` on the online enclosure named `device`; 0 when there is none.
  int OnEnclosure(const char* device, const Body& body);
  int Execute(Enclosure& e, Firmware& fw, StateStore& store, int direction, const std::uint8_t* cdb, int cdbLength,
              unsigned char* data, unsigned int length, std::int64_t& heldMs);
  void Trace(const nlohmann::json& line);
  void TimerLoop();

  bool followEnvironment_ = false;
  Sleeper sleeper_ = [](std::int64_t microseconds, std::chrono::steady_clock::time_point since) {
    platform::SleepUntil(since + std::chrono::microseconds(microseconds));
  };
  Clock clock_;
  std::mutex storeMutex_;
  std::shared_ptr<StateStore> store_;
  // The first half of a 16-byte CDB sent over 1394, waiting for its second half.
  std::map<std::string, std::array<std::uint8_t, 4>> pendingTails_;
  std::mutex tailMutex_;
  std::mutex traceMutex_;

  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  bool timerStop_ = false;
  std::thread timer_;
};

}  // namespace duomark::emu
