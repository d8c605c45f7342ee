// Scenario files: one description of an emulated world (enclosures, disks, what the
// host wrote into their configuration sectors, faults, hangs and timing) that the
// control tool loads and saves, and the demo set, the tests, the render tool and the
// bench build their worlds from. Close to state.json, but a member's sector is given
// by its mode, partner and stamp rather than as bytes, and the folder's own
// bookkeeping (image names, counters, a rebuild's progress) is left out.
// The format is described in docs/emulator.md and emulator/scenarios/scenario.schema.json.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "emulator/ConfigSector.h"
#include "emulator/Control.h"
#include "emulator/EmulatorState.h"
#include "emulator/EventChannel.h"
#include "emulator/StateStore.h"

namespace duomark::emu {

inline constexpr int kScenarioFormat = 1;
// A scenario file is read up to the size a state.json may have.
inline constexpr std::size_t kMaxScenarioBytes = kMaxStateBytes;
// Enclosures a scenario may make, counts included: enough to go well past the 256 the
// programs list, and few enough that the state stays within kMaxStateBytes.
inline constexpr std::size_t kMaxScenarioEnclosures = 1024;
// RAID 0 and RAID 1 leave the last 16 sectors of each member out of the array.
inline constexpr std::uint64_t kArrayTailSectors = 16;

// What the host wrote into a member's configuration sector.
struct ScenarioSector {
  int mode = kModeNotConfigured;
  std::optional<std::uint64_t> arraySize;  // empty: what the host makes of the members' sizes
  // The partner the member names: the other disk of the enclosure (otherDisk), nobody
  // (neither, the partner forgotten), or a disk that is not there (partner).
  bool otherDisk = true;
  std::optional<MemberIdentity> partner;
  std::optional<std::string> stamp;  // empty: the scenario's, else the local time at loading
  bool rebuildSource = false;        // the rebuild mark: the firmware copies this member
  std::array<std::uint8_t, sector::kRebuildStateSize> rebuildState{};
  bool over2TB = false;
};

struct ScenarioDisk {
  DiskOptions options;  // empty model and serial are made up, as add-disk makes them
  bool present = true;  // false: pulled, left in its slot
  std::optional<ScenarioSector> config;
  // A sector that no mode describes (a saved world's odd one), kept byte for byte.
  std::optional<SectorBytes> configBytes;
};

struct ScenarioEnclosure {
  int count = 1;  // this many alike, their serials made up
  EnclosureOptions options;
  bool plugged = true;
  std::int64_t bootDelayMs = kDefaultBootDelayMs;
  std::uint64_t rebuildRate = kDefaultRebuildRate;
  std::int64_t latencyUs = 0;
  std::vector<Fault> faults;  // ports as in state.json: -1 any, 0 or 1
  std::vector<Hang> hangs;
  std::array<std::optional<ScenarioDisk>, kPorts> disks;
};

struct Scenario {
  std::string description;
  std::optional<std::string> stamp;
  std::vector<ScenarioEnclosure> enclosures;
};

// Checks every field for its type and range and throws StateFormatError naming the
// field by its path, such as "enclosures[1].disks[0].config.mode".
Scenario ScenarioFromJson(const nlohmann::json& json);
// The text of a scenario file: at most kMaxScenarioBytes, JSON, and as above.
Scenario ScenarioFromText(const std::string& text);
nlohmann::json ScenarioToJson(const Scenario& scenario);

// Builds the scenario's enclosures into the locked store after what is there; their
// arrivals go to `events`. A failure (a disk image that cannot be made) says why.
Outcome BuildScenario(StateStore& store, const Scenario& scenario, std::vector<DiskEvent>& events);
// The world in the locked store, as a scenario that builds it again. What is on the
// disks besides their configuration sectors is not carried, nor a rebuild's progress
// (a marked source starts its copy over when the scenario is loaded).
Scenario CaptureScenario(StateStore& store, const std::string& description);

// The scenarios shipped with the emulator, compiled in from emulator/scenarios/.
struct ShippedScenario {
  std::string name;
  std::string text;
};
const std::vector<ShippedScenario>& ShippedScenarios();
// The shipped scenario by that name, or null.
const ShippedScenario* FindShippedScenario(const std::string& name);

}  // namespace duomark::emu
