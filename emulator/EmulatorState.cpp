#include "emulator/EmulatorState.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace duomark::emu {

namespace {

using nlohmann::json;

const char* PhaseName(RebuildState::Phase phase) {
  switch (phase) {
    case RebuildState::Phase::Running: return "running";
    case RebuildState::Phase::Done: return "done";
    case RebuildState::Phase::Failed: return "failed";
    case RebuildState::Phase::Idle: break;
  }
  return "idle";
}

RebuildState::Phase PhaseFromName(const std::string& name) {
  if (name == "running") return RebuildState::Phase::Running;
  if (name == "done") return RebuildState::Phase::Done;
  if (name == "failed") return RebuildState::Phase::Failed;
  if (name == "idle") return RebuildState::Phase::Idle;
  throw std::invalid_argument("unknown rebuild phase " + name);
}

// Device texts may hold any bytes (a test can play a hostile device). JSON carries only
// UTF-8, so other texts are kept as {"hex": "..."} and read back byte for byte.
json TextToJson(const std::string& text) {
  try {
    (void)json(text).dump();
    return text;
  } catch (const json::type_error&) {
    std::string hex;
    constexpr const char* kDigits = "0123456789abcdef";
    for (unsigned char c : text) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 0x0F];
    }
    return {{"hex", hex}};
  }
}

std::string TextFromJson(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  const std::string hex = j.at("hex").get<std::string>();
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hexadecimal text " + hex);
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

json DiskToJson(const EmulatedDisk& disk) {
  return {{"present", disk.present}, {"sectors", disk.sectors}, {"model", TextToJson(disk.model)},
          {"serial", TextToJson(disk.serial)}, {"lba48", disk.lba48}, {"image", disk.image}};
}

EmulatedDisk DiskFromJson(const json& j) {
  EmulatedDisk disk;
  disk.present = j.at("present").get<bool>();
  disk.sectors = j.at("sectors").get<std::uint64_t>();
  disk.model = TextFromJson(j.at("model"));
  disk.serial = TextFromJson(j.at("serial"));
  disk.lba48 = j.at("lba48").get<bool>();
  disk.image = j.at("image").get<std::string>();
  // The image name is joined to the state folder: keep it a plain file name.
  if (disk.image.empty() || disk.image.find_first_of("/\\") != std::string::npos || disk.image[0] == '.') {
    throw std::invalid_argument("bad image name " + disk.image);
  }
  return disk;
}

json EnclosureToJson(const Enclosure& e) {
  json disks = json::array();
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

Enclosure EnclosureFromJson(const json& j) {
  Enclosure e;
  e.is1394 = j.at("transport").get<std::string>() == "1394";
  e.chip = j.at("chip").get<std::string>();
  e.name = TextFromJson(j.at("name"));
  e.serial = TextFromJson(j.at("serial"));
  e.identifier = TextFromJson(j.at("identifier"));
  e.plugged = j.at("plugged").get<bool>();
  if (!j.at("bootUntilMs").is_null()) e.bootUntilMs = j.at("bootUntilMs").get<std::int64_t>();
  e.bootDelayMs = j.at("bootDelayMs").get<std::int64_t>();
  e.rebuildRate = j.at("rebuildRate").get<std::uint64_t>();
  e.latencyUs = j.at("latencyUs").get<std::int64_t>();
  if (!j.at("volumeSectors").is_null()) e.volumeSectors = j.at("volumeSectors").get<std::uint64_t>();
  const json& r = j.at("rebuild");
  e.rebuild.phase = PhaseFromName(r.at("phase").get<std::string>());
  e.rebuild.source = r.at("source").get<int>();
  e.rebuild.target = r.at("target").get<int>();
  if (e.rebuild.source < 0 || e.rebuild.source >= kPorts || e.rebuild.target < 0 ||
      e.rebuild.target >= kPorts || e.rebuild.source == e.rebuild.target) {
    throw std::invalid_argument("bad rebuild ports");
  }
  e.rebuild.sectors = r.at("sectors").get<std::uint64_t>();
  e.rebuild.anchorMs = r.at("anchorMs").get<std::int64_t>();
  e.rebuild.anchorSectors = r.at("anchorSectors").get<std::uint64_t>();
  e.rebuild.copied = r.at("copied").get<std::uint64_t>();
  for (const json& f : j.at("faults")) {
    e.faults.push_back({f.at("kind").get<std::string>(), f.at("port").get<int>(), f.at("times").get<int>()});
  }
  // Folders saved before hangs existed have none.
  if (j.contains("hangs")) {
    for (const json& h : j.at("hangs")) {
      e.hangs.push_back({h.at("kind").get<std::string>(), h.at("port").get<int>(), h.at("times").get<int>(),
                         h.at("ms").get<std::int64_t>()});
    }
  }
  const json& disks = j.at("disks");
  if (!disks.is_array() || disks.size() != kPorts) throw std::invalid_argument("an enclosure has two disk slots");
  for (std::size_t p = 0; p < kPorts; ++p) {
    if (!disks[p].is_null()) e.disks[p] = DiskFromJson(disks[p]);
  }
  return e;
}

}  // namespace

Enclosure* EmulatorState::Find(const std::string& identifier) {
  for (auto& e : enclosures) {
    if (e.identifier == identifier) return &e;
  }
  return nullptr;
}

nlohmann::json ToJson(const EmulatorState& state) {
  json enclosures = json::array();
  for (const auto& e : state.enclosures) enclosures.push_back(EnclosureToJson(e));
  return {{"format", 1},
          {"nextDiskId", state.nextDiskId},
          {"nextEnclosureId", state.nextEnclosureId},
          {"enclosures", enclosures}};
}

EmulatorState StateFromJson(const nlohmann::json& json) {
  if (json.at("format").get<int>() != 1) throw std::invalid_argument("unknown state format");
  EmulatorState state;
  state.nextDiskId = json.at("nextDiskId").get<std::uint64_t>();
  state.nextEnclosureId = json.at("nextEnclosureId").get<std::uint64_t>();
  for (const auto& e : json.at("enclosures")) state.enclosures.push_back(EnclosureFromJson(e));
  return state;
}

}  // namespace duomark::emu
