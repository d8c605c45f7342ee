/*
 * Turns the emulator's whole state into a JSON document and reads it back, refusing any value out
 * of range. Writing walks each enclosure down to its rebuild, faults, hangs and disks. Reading
 * mirrors that walk through JsonFields, and each refusal names the path of the field at fault.
 * Device texts that are not valid UTF-8 are written as a hex object and read back byte for byte.
 * Reading also refuses any format other than 1, image names that are not plain file names, and two
 * disks sharing one image.
 */
#include "emulator/EmulatorState.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "emulator/AtaIdentity.h"
#include "emulator/JsonFields.h"

namespace duomark::emu {

namespace {

using nlohmann::json;

// Idle, and any value outside the enum, both come out as "idle", so the switch needs no default.
const char* PhaseName(RebuildState::Phase phase) {
  switch (phase) {
    case RebuildState::Phase::Running: return "running";
    case RebuildState::Phase::Done: return "done";
    case RebuildState::Phase::Failed: return "failed";
    case RebuildState::Phase::Idle: break;
  }
  return "idle";
}

// Unknown names fall back to Idle. RebuildFromJson passes the name through OneOf first, so only
// the four written names reach this.
RebuildState::Phase PhaseFromName(const std::string& name) {
  if (name == "running") return RebuildState::Phase::Running;
  if (name == "done") return RebuildState::Phase::Done;
  if (name == "failed") return RebuildState::Phase::Failed;
  return RebuildState::Phase::Idle;
}

}  // namespace

// Device texts may hold any bytes (a test can play a hostile device). JSON carries only
// UTF-8, so other texts are kept as {"hex": "..."} and read back byte for byte.
json TextToJson(const std::string& text) {
  // nlohmann's dump, under its default strict handler, throws type_error on bytes that are not
  // valid UTF-8. That throw is the test, and the dumped text is thrown away.
  try {
    (void)json(text).dump();
    return text;
  } catch (const json::type_error&) {
    std::string hex;
    constexpr const char* kDigits = "0123456789abcdef";
    // Each byte becomes two lowercase digits, high nibble first; the byte 0xA7 gives "a7".
    for (unsigned char c : text) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 0x0F];
    }
    // Only a hex text is written as an object, so a string value always holds the text itself.
    return {{"hex", hex}};
  }
}

namespace {

json DiskToJson(const EmulatedDisk& disk) {
  return {{"present", disk.present}, {"sectors", disk.sectors}, {"model", TextToJson(disk.model)},
          {"serial", TextToJson(disk.serial)}, {"lba48", disk.lba48}, {"image", disk.image}};
}

json EnclosureToJson(const Enclosure& e) {
  json disks = json::array();
  // An empty slot is written as null, so the array keeps one entry per port and each port keeps
  // its place.
  for (const auto& disk : e.disks) disks.push_back(disk ? DiskToJson(*disk) : json(nullptr));
  json faults = json::array();
  for (const auto& fault : e.faults) {
    faults.push_back({{"kind", fault.kind}, {"port", fault.port}, {"times", fault.times}});
  }
  json hangs = json::array();
  for (const auto& hang : e.hangs) {
    hangs.push_back({{"kind", hang.kind}, {"port", hang.port}, {"times", hang.times}, {"ms", hang.ms}});
  }
  const RebuildState& r = e.rebuild;
  return {{"transport", e.is1394 ? "1394" : "usb"},
          {"chip", e.chip},
          {"name", TextToJson(e.name)},
          {"serial", TextToJson(e.serial)},
          {"identifier", TextToJson(e.identifier)},
          {"plugged", e.plugged},
          {"bootUntilMs", e.bootUntilMs ? json(*e.bootUntilMs) : json(nullptr)},
          {"bootDelayMs", e.bootDelayMs},
          {"rebuildRate", e.rebuildRate},
          {"latencyUs", e.latencyUs},
          {"volumeSectors", e.volumeSectors ? json(*e.volumeSectors) : json(nullptr)},
          {"rebuild",
           {{"phase", PhaseName(r.phase)},
            {"source", r.source},
            {"target", r.target},
            {"sectors", r.sectors},
            {"anchorMs", r.anchorMs},
            {"anchorSectors", r.anchorSectors},
            {"copied", r.copied}}},
          {"faults", faults},
          {"hangs", hangs},
          {"disks", disks}};
}

}  // namespace

// Returns the first enclosure with that identifier, or nullptr. The pointer points into
// `enclosures`, so adding an enclosure can leave it dangling.
Enclosure* EmulatorState::Find(const std::string& identifier) {
  for (auto& e : enclosures) {
    if (e.identifier == identifier) return &e;
  }
  return nullptr;
}

nlohmann::json ToJson(const EmulatorState& state) {
  json enclosures = json::array();
  for (const auto& e : state.enclosures) enclosures.push_back(EnclosureToJson(e));
  // Format 1 is the only one StateFromJson accepts.
  return {{"format", 1},
          {"nextDiskId", state.nextDiskId},
          {"nextEnclosureId", state.nextEnclosureId},
          {"enclosures", enclosures}};
}

const std::vector<std::string>& FaultKinds() {
  // ReadAim compares whole strings, so a fault or hang kind must equal one of these exactly; the
  // last five are call names rather than command kinds.
  static const std::vector<std::string> kinds = {
      kind::kConfigRead, kind::kConfigWrite, kind::kFlush,      kind::kLbaWrite,    kind::kWarmBoot,
      kind::kRegisterRead, kind::kInquiry,   kind::kIdentify,   kind::kProgress,    kind::kSectorRead,
      kind::kSectorWrite, kind::kCapacity,   kind::kTail,       kind::kModelName,   kind::kList,
      "GetUsbIdList",    "KVGetModelNameEx", "KVInquiryEx",     "ATACBExecuteEx",   "KVScsiCdbPassThroughEx"};
  return kinds;
}

std::string TextFromJson(const json& j, const std::string& path) {
  // A plain string is taken as written; anything else must be an object with a "hex" member.
  if (j.is_string()) return j.get<std::string>();
  const JsonFields fields(j, path);
  const std::string hex = fields.String("hex");
  // An odd digit count is refused before the loop, which reads two characters at a time; an empty
  // "hex" gives the empty text.
  if (hex.size() % 2 != 0) fields.Refuse("hex", "must be pairs of hexadecimal digits");
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const char* at = hex.data() + i;
    const auto [end, ec] = std::from_chars(at, at + 2, value, 16);
    // end must land after both characters, so a pair like "a-" is refused even though from_chars
    // reads the a.
    if (ec != std::errc() || end != at + 2) fields.Refuse("hex", "must be pairs of hexadecimal digits");
    text += static_cast<char>(value);
  }
  return text;
}

EmulatedDisk DiskFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  EmulatedDisk disk;
  disk.present = fields.Bool("present");
  disk.lba48 = fields.Bool("lba48");
  // lba48 is read first because it sets the upper bound: a disk without it may not go past
  // kMaxLba28Sectors.
  disk.sectors = fields.Unsigned("sectors", kMinDiskSectors, disk.lba48 ? kMaxLba48Sectors : kMaxLba28Sectors);
  disk.model = TextFromJson(fields.At("model"), fields.PathOf("model"));
  disk.serial = TextFromJson(fields.At("serial"), fields.PathOf("serial"));
  disk.image = fields.String("image");
  // The image name is joined to the disks folder: keep it a plain file name.
  if (disk.image.empty() || disk.image.find_first_of("/\\:") != std::string::npos || disk.image[0] == '.') {
    fields.Refuse("image", "must be a plain file name, not " + Shown(disk.image));
  }
  return disk;
}

RebuildState RebuildFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  RebuildState r;
  r.phase = PhaseFromName(fields.OneOf("phase", {"idle", "running", "done", "failed"}));
  r.source = static_cast<int>(fields.Signed("source", 0, kPorts - 1));
  r.target = static_cast<int>(fields.Signed("target", 0, kPorts - 1));
  // source and target each name a port and must differ, even when the rebuild is idle.
  if (r.source == r.target) fields.Refuse("target", "must be the other disk than source");
  r.sectors = fields.Unsigned("sectors", 0, kMaxLba48Sectors);
  r.anchorMs = fields.Signed("anchorMs", 0, kLatestMs);
  // sectors is read first because anchorSectors and copied may not exceed it; with sectors at
  // 1000, a copied of 1200 is refused.
  r.anchorSectors = fields.Unsigned("anchorSectors", 0, r.sectors);
  r.copied = fields.Unsigned("copied", 0, r.sectors);
  return r;
}

namespace {

// What a fault or a hang is aimed at: a kind of command (for a hang, also none: every
// command), a port or -1 for any, and how many times.
void ReadAim(const JsonFields& fields, bool anyKind, std::string& kind, int& port, int& times) {
  kind = fields.String("kind");
  const auto& kinds = FaultKinds();
  // An empty kind is allowed only with anyKind, that is for a hang on every command; a fault
  // always needs a listed kind.
  if (!(anyKind && kind.empty()) && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    fields.Refuse("kind", "is not a kind of command: " + Shown(kind));
  }
  // -1 aims at any port; 0 up to kPorts - 1 aims at one disk.
  port = static_cast<int>(fields.Signed("port", -1, kPorts - 1));
  times = static_cast<int>(fields.Signed("times", 1, std::numeric_limits<int>::max()));
}

}  // namespace

Fault FaultFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  Fault fault;
  ReadAim(fields, /*anyKind=*/false, fault.kind, fault.port, fault.times);
  return fault;
}

Hang HangFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  Hang hang;
  ReadAim(fields, /*anyKind=*/true, hang.kind, hang.port, hang.times);
  hang.ms = fields.Signed("ms", 1, kMaxHangMs);
  return hang;
}

Enclosure EnclosureFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  Enclosure e;
  e.is1394 = fields.OneOf("transport", {"usb", "1394"}) == "1394";
  e.chip = fields.String("chip");
  e.name = TextFromJson(fields.At("name"), fields.PathOf("name"));
  e.serial = TextFromJson(fields.At("serial"), fields.PathOf("serial"));
  e.identifier = TextFromJson(fields.At("identifier"), fields.PathOf("identifier"));
  e.plugged = fields.Bool("plugged");
  // A null leaves bootUntilMs empty; a number must lie between 0 and kLatestMs.
  if (!fields.IsNull("bootUntilMs")) e.bootUntilMs = fields.Signed("bootUntilMs", 0, kLatestMs);
  e.bootDelayMs = fields.Signed("bootDelayMs", 0, kMaxBootDelayMs);
  e.rebuildRate = fields.Unsigned("rebuildRate", 0, kMaxRebuildRate);
  e.latencyUs = fields.Signed("latencyUs", 0, kMaxLatencyUs);
  // Derived from what the host wrote into the members' sectors: any size may stand there.
  if (!fields.IsNull("volumeSectors")) {
    e.volumeSectors = fields.Unsigned("volumeSectors", 0, std::numeric_limits<std::uint64_t>::max());
  }
  e.rebuild = RebuildFromJson(fields.At("rebuild"), fields.PathOf("rebuild"));
  const json& faults = fields.Array("faults");
  for (std::size_t i = 0; i < faults.size(); ++i) {
    e.faults.push_back(FaultFromJson(faults[i], ItemPath(fields.PathOf("faults"), i)));
  }
  // Folders saved before hangs existed have none.
  if (fields.Has("hangs")) {
    const json& hangs = fields.Array("hangs");
    for (std::size_t i = 0; i < hangs.size(); ++i) {
      e.hangs.push_back(HangFromJson(hangs[i], ItemPath(fields.PathOf("hangs"), i)));
    }
  }
  const json& disks = fields.Array("disks");
  // There must be exactly kPorts entries, so entry p in the file is port p.
  if (disks.size() != kPorts) fields.Refuse("disks", "must hold two slots (a disk or null each)");
  for (std::size_t p = 0; p < kPorts; ++p) {
    if (!disks[p].is_null()) e.disks[p] = DiskFromJson(disks[p], ItemPath(fields.PathOf("disks"), p));
  }
  return e;
}

EmulatorState StateFromJson(const json& document) {
  const JsonFields fields(document, "");
  // The format is read without a range, so any number reaches the refusal below, which names it.
  const std::uint64_t format = fields.Unsigned("format", 0, std::numeric_limits<std::uint64_t>::max());
  if (format != 1) fields.Refuse("format", "this emulator reads format 1, not " + std::to_string(format));
  EmulatorState state;
  state.nextDiskId = fields.Unsigned("nextDiskId", 0, std::numeric_limits<std::uint64_t>::max());
  state.nextEnclosureId = fields.Unsigned("nextEnclosureId", 0, std::numeric_limits<std::uint64_t>::max());
  const json& enclosures = fields.Array("enclosures");
  // Two disks on one image would write each other's sectors.
  std::map<std::string, std::string> imageOwners;
  for (std::size_t i = 0; i < enclosures.size(); ++i) {
    const std::string path = ItemPath("enclosures", i);
    // The whole enclosure is read before its images are checked, so a bad field anywhere in it is
    // reported before a shared image.
    state.enclosures.push_back(EnclosureFromJson(enclosures[i], path));
    for (std::size_t p = 0; p < kPorts; ++p) {
      const auto& disk = state.enclosures.back().disks[p];
      if (!disk) continue;
      const std::string diskPath = ItemPath(path + ".disks", p);
      // emplace keeps the first owner. A later disk naming the same image is refused, with both
      // paths in the message, even when both disks sit in one enclosure.
      const auto [owner, added] = imageOwners.emplace(disk->image, diskPath);
      if (!added) throw StateFormatError(diskPath + ".image: " + disk->image + " is the image of " + owner->second);
    }
  }
  return state;
}

}  // namespace duomark::emu
