// What the control tool does to the emulated enclosures, as plain operations on
// an open store session. Enclosure numbers are 1-based in listing order; disk 1
// is port 0 and disk 2 is port 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "emulator/Firmware.h"

namespace duomark::emu {

// code 0 = done; 2 = bad input (message says why); 1 = the folder failed us.
struct Outcome {
  int code = 0;
  std::string message;
  bool Ok() const { return code == 0; }
};

// A text marked raw holds whatever bytes a test gives, as a hostile or broken device
// would report them: only its length is checked, and that it holds no zero byte.
struct EnclosureOptions {
  bool is1394 = false;
  std::string chip = "k652";
  std::string name;    // empty: a default
  std::string serial;  // empty: made up from a counter
  bool rawName = false;
  bool rawSerial = false;
};

struct DiskOptions {
  std::uint64_t sectors = 0;
  std::string model;   // empty: a default from the size
  std::string serial;  // empty: made up from a counter
  bool lba48 = true;
  bool rawModel = false;
  bool rawSerial = false;
};

// Why the control tool refuses the texts and chip code, or empty; an empty text is made
// up later and passes. For readers that check a whole world before building any of it.
std::string EnclosureOptionsProblem(const EnclosureOptions& options);
std::string DiskOptionsProblem(const DiskOptions& options);

struct SetOptions {
  std::optional<std::int64_t> bootDelayMs;
  std::optional<std::uint64_t> rebuildRate;
  std::optional<std::int64_t> latencyUs;
};

class Control {
 public:
  Control(StateStore& store, Firmware& firmware) : store_(store), firmware_(firmware) {}

  Outcome AddEnclosure(const EnclosureOptions& options, int& number);
  Outcome AddDisk(int enclosure, int disk, const DiskOptions& options);
  Outcome Pull(int enclosure, int disk);
  Outcome Insert(int enclosure, int disk);
  Outcome Unplug(int enclosure);
  Outcome Plug(int enclosure);
  Outcome Fail(int enclosure, const std::string& kind, std::optional<int> disk, int times);
  // Holds the next `times` commands of `kind` (every kind when empty) for `ms` before
  // they answer.
  Outcome Hang(int enclosure, const std::string& kind, std::optional<int> disk, int times, std::int64_t ms);
  Outcome Set(int enclosure, const SetOptions& options);
  Outcome ImagePath(int enclosure, int disk, std::string& path);

  nlohmann::json Show();
  std::string ShowText();

 private:
  Outcome FindEnclosure(int number, Enclosure*& e);
  Outcome FindDisk(int enclosure, int disk, Enclosure*& e, std::size_t& port);
  // What a fault or a hang is aimed at: a known kind (or, with anyKind, none), a disk, a count.
  static Outcome CheckAim(const std::string& kind, std::optional<int> disk, int times, bool anyKind = false);

  StateStore& store_;
  Firmware& firmware_;
};

// The 14-digit local time stamp the host writes, for sectors the emulator writes itself.
std::string LocalStamp(std::int64_t ms);

}  // namespace duomark::emu
