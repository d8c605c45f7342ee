/*
 * Reads and writes the hand-written JSON scenario format, builds a scenario into the emulator's
 * state, and captures that state back as a scenario. Parsing descends from ScenarioFromText
 * through enclosures and disks down to configuration sectors, and refuses unknown keys, values out
 * of range and fields that conflict. The *ToJson functions write the same shape back, leaving out
 * defaults. BuildScenario adds each enclosure and disk through Control, writes the configuration
 * sectors through Firmware, and only then powers the enclosure on. CaptureScenario reads each
 * disk's sector back and keeps it as a mode with fields when rebuilding those fields gives the
 * same bytes, else as raw bytes.
 */
#include "emulator/Scenario.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "emulator/AtaIdentity.h"
#include "emulator/Firmware.h"
#include "emulator/JsonFields.h"

namespace duomark::emu {

namespace {

using nlohmann::json;

struct ModeWord {
  int mode;
  const char* word;
};
// One table serves both parsing and saving, so each mode constant and its JSON word map to each
// other one to one.
constexpr ModeWord kModeWords[] = {{kModeNotConfigured, "not-configured"}, {kModeRaid0, "raid0"},
                                   {kModeRaid1, "raid1"},                  {kModeSpan, "span"},
                                   {kModeSpanWritten, "span-written"},     {kModeJbod, "jbod"}};

const char* ModeWordOf(int mode) {
  for (const auto& m : kModeWords) {
    if (m.mode == mode) return m.word;
  }
  // A mode missing from the table gives nullptr; DescribeAsMode relies on this to reject modes it
  // cannot name.
  return nullptr;
}

// A scenario is written by hand: a misspelt field is named rather than passed over.
void OnlyKnown(const JsonFields& fields, const json& j, std::initializer_list<const char*> known) {
  // Each key of the object that is not listed goes to Refuse under its own name.
  for (const auto& item : j.items()) {
    if (std::find_if(known.begin(), known.end(), [&](const char* k) { return item.key() == k; }) == known.end()) {
      fields.Refuse(item.key(), "is not a field of a scenario here");
    }
  }
}

bool IsStamp(const std::string& text) {
  // Only the shape is checked: a string of exactly 14 digits passes, but a 13-digit one or one
  // with a dash fails. The calendar values themselves are not checked.
  return text.size() == 14 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ReadStamp(const JsonFields& fields, const std::string& key) {
  std::string stamp = fields.String(key);
  if (!IsStamp(stamp)) fields.Refuse(key, "must be 14 digits, YYYYMMDDhhmmss, not " + Shown(stamp));
  return stamp;
}

// A device text and whether it is raw bytes ({"hex": ...}), which skip the printable check.
void ReadText(const JsonFields& fields, const std::string& key, std::string& text, bool& raw) {
  // When the key is absent, text and raw keep their defaults.
  if (!fields.Has(key)) return;
  const json& value = fields.At(key);
  text = TextFromJson(value, fields.PathOf(key));
  // Anything that is not a JSON string, such as a {"hex": ...} object, is taken as raw bytes.
  raw = !value.is_string();
}

// The disk a fault or hang is aimed at: 1 or 2, or none for either.
int ReadPort(const JsonFields& fields) {
  // JSON numbers the disks from 1 and the code from 0: "disk": 2 gives port 1, and no disk gives
  // -1 for either one.
  return fields.Has("disk") ? static_cast<int>(fields.Signed("disk", 1, kPorts)) - 1 : -1;
}

void ReadAim(const JsonFields& fields, bool anyKind, std::string& kind, int& port, int& times) {
  // A fault must name a kind. For a hang the kind may be left out, and an empty kind then skips
  // the list check.
  if (fields.Has("kind") || !anyKind) kind = fields.String("kind");
  const auto& kinds = FaultKinds();
  if (!(anyKind && kind.empty()) && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    fields.Refuse("kind", "is not a kind of command: " + Shown(kind));
  }
  port = ReadPort(fields);
  // times defaults to 1 and must be at least 1.
  times = fields.Has("times") ? static_cast<int>(fields.Signed("times", 1, std::numeric_limits<int>::max())) : 1;
}

ScenarioSector SectorFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  OnlyKnown(fields, j, {"mode", "arraySize", "partner", "stamp", "rebuildSource", "rebuildState", "over2TB"});
  ScenarioSector s;
  const std::string word = fields.OneOf(
      "mode", {"not-configured", "raid0", "raid1", "span", "span-written", "jbod"});
  for (const auto& m : kModeWords) {
    if (word == m.word) s.mode = m.mode;
  }
  if (fields.Has("arraySize")) s.arraySize = fields.Unsigned("arraySize", 0, std::numeric_limits<std::uint64_t>::max());
  // The string "other" leaves otherDisk at its default, null clears it with no partner named, and
  // an object names an explicit model and serial.
  if (fields.Has("partner")) {
    const json& partner = fields.At("partner");
    if (partner.is_null()) {
      s.otherDisk = false;
    } else if (partner.is_string()) {
      if (partner.get<std::string>() != "other") fields.Refuse("partner", "must be \"other\", null or a disk");
    } else {
      const JsonFields p(partner, fields.PathOf("partner"));
      OnlyKnown(p, partner, {"model", "serial"});
      s.otherDisk = false;
      s.partner = MemberIdentity{TextFromJson(p.At("model"), p.PathOf("model")),
                                 TextFromJson(p.At("serial"), p.PathOf("serial"))};
    }
  }
  if (fields.Has("stamp")) s.stamp = ReadStamp(fields, "stamp");
  if (fields.Has("rebuildSource")) s.rebuildSource = fields.Bool("rebuildSource");
  if (fields.Has("rebuildState")) {
    const json& bytes = fields.Array("rebuildState");
    // The count must equal the size of the rebuildState field; each byte is then checked on its
    // own, with the item's path in the error.
    if (bytes.size() != s.rebuildState.size()) fields.Refuse("rebuildState", "must hold three bytes");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (!bytes[i].is_number_unsigned() || bytes[i].get<std::uint64_t>() > 255) {
        throw StateFormatError(ItemPath(fields.PathOf("rebuildState"), i) + ": must be a whole number from 0 to 255, not " +
                               Shown(bytes[i]));
      }
      s.rebuildState[i] = static_cast<std::uint8_t>(bytes[i].get<std::uint64_t>());
    }
  }
  if (fields.Has("over2TB")) s.over2TB = fields.Bool("over2TB");
  return s;
}

ScenarioDisk ScenarioDiskFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  OnlyKnown(fields, j, {"sectors", "lba48", "model", "serial", "present", "config", "configBytes"});
  ScenarioDisk d;
  if (fields.Has("lba48")) d.options.lba48 = fields.Bool("lba48");
  // lba48 is read first because it picks the upper bound on sectors.
  d.options.sectors =
      fields.Unsigned("sectors", kMinDiskSectors, d.options.lba48 ? kMaxLba48Sectors : kMaxLba28Sectors);
  ReadText(fields, "model", d.options.model, d.options.rawModel);
  ReadText(fields, "serial", d.options.serial, d.options.rawSerial);
  // The options are checked as a whole only once both texts have been read.
  if (std::string why = DiskOptionsProblem(d.options); !why.empty()) throw StateFormatError(path + ": " + why);
  if (fields.Has("present")) d.present = fields.Bool("present");
  if (fields.Has("config")) d.config = SectorFromJson(fields.At("config"), fields.PathOf("config"));
  if (fields.Has("configBytes")) {
    // config and configBytes both describe the same sector, so only one of them may be given.
    if (d.config) fields.Refuse("configBytes", "cannot stand beside config");
    const std::string bytes = TextFromJson(fields.At("configBytes"), fields.PathOf("configBytes"));
    // The text must be exactly one sector, sector::kSize bytes, before it is copied in.
    if (bytes.size() != sector::kSize) fields.Refuse("configBytes", "must hold 512 bytes");
    d.configBytes.emplace();
    std::copy(bytes.begin(), bytes.end(), d.configBytes->begin());
  }
  return d;
}

ScenarioEnclosure ScenarioEnclosureFromJson(const json& j, const std::string& path) {
  const JsonFields fields(j, path);
  OnlyKnown(fields, j, {"count", "transport", "chip", "name", "serial", "plugged", "bootDelayMs", "rebuildRate",
                        "latencyUs", "disks", "faults", "hangs"});
  ScenarioEnclosure e;
  // count lies between 1 and kMaxScenarioEnclosures; the limit on the sum of all entries is
  // checked in ScenarioFromJson.
  if (fields.Has("count")) e.count = static_cast<int>(fields.Signed("count", 1, static_cast<std::int64_t>(kMaxScenarioEnclosures)));
  if (fields.Has("transport")) e.options.is1394 = fields.OneOf("transport", {"usb", "1394"}) == "1394";
  if (fields.Has("chip")) e.options.chip = fields.String("chip");
  ReadText(fields, "name", e.options.name, e.options.rawName);
  ReadText(fields, "serial", e.options.serial, e.options.rawSerial);
  if (std::string why = EnclosureOptionsProblem(e.options); !why.empty()) throw StateFormatError(path + ": " + why);
  if (fields.Has("plugged")) e.plugged = fields.Bool("plugged");
  if (fields.Has("bootDelayMs")) e.bootDelayMs = fields.Signed("bootDelayMs", 0, kMaxBootDelayMs);
  if (fields.Has("rebuildRate")) e.rebuildRate = fields.Unsigned("rebuildRate", 0, kMaxRebuildRate);
  if (fields.Has("latencyUs")) e.latencyUs = fields.Signed("latencyUs", 0, kMaxLatencyUs);
  if (fields.Has("faults")) {
    const json& faults = fields.Array("faults");
    for (std::size_t i = 0; i < faults.size(); ++i) {
      const JsonFields f(faults[i], ItemPath(fields.PathOf("faults"), i));
      OnlyKnown(f, faults[i], {"kind", "disk", "times"});
      Fault fault;
      ReadAim(f, /*anyKind=*/false, fault.kind, fault.port, fault.times);
      e.faults.push_back(fault);
    }
  }
  if (fields.Has("hangs")) {
    const json& hangs = fields.Array("hangs");
    for (std::size_t i = 0; i < hangs.size(); ++i) {
      const JsonFields h(hangs[i], ItemPath(fields.PathOf("hangs"), i));
      OnlyKnown(h, hangs[i], {"kind", "disk", "times", "ms"});
      Hang hang;
      ReadAim(h, /*anyKind=*/true, hang.kind, hang.port, hang.times);
      // Unlike kind, disk and times, ms has no default, and it must be at least 1.
      hang.ms = h.Signed("ms", 1, kMaxHangMs);
      e.hangs.push_back(hang);
    }
  }
  if (fields.Has("disks")) {
    const json& disks = fields.Array("disks");
    // At most kPorts slots are allowed; a null slot or a slot past the end of a shorter array
    // leaves that port empty.
    if (disks.size() > kPorts) fields.Refuse("disks", "must hold at most two slots (a disk or null each)");
    for (std::size_t p = 0; p < disks.size(); ++p) {
      if (!disks[p].is_null()) e.disks[p] = ScenarioDiskFromJson(disks[p], ItemPath(fields.PathOf("disks"), p));
    }
  }
  // Each copy made by count would carry the same serial, so serials are refused for the enclosure
  // and for each of its disks.
  if (e.count > 1) {
    // Alike enclosures with one serial would be one identifier over and over.
    if (fields.Has("serial")) fields.Refuse("serial", "cannot be given with a count above 1");
    for (std::size_t p = 0; p < kPorts; ++p) {
      if (e.disks[p] && !e.disks[p]->options.serial.empty()) {
        throw StateFormatError(ItemPath(fields.PathOf("disks"), p) +
                               ".serial: cannot be given with a count above 1");
      }
    }
  }
  return e;
}

json HexText(const std::uint8_t* bytes, std::size_t count) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    // High nibble first, lowercase: the byte 0x3A becomes "3a".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  // The {"hex": ...} object is a non-string value, so ReadText loads it back with raw set.
  return {{"hex", hex}};
}

// A text as add-disk and add-enclosure take it stays a string; any other (a hostile
// device's, set with --*-hex) goes as bytes, so that it loads back unchanged.
// An enclosure's serial must be letters and digits.
json SavedText(const std::string& text, bool alnum = false) {
  const auto fits = [alnum](char c) {
    // An enclosure serial must be letters and digits; any other text must be printable ASCII from
    // 0x20 to 0x7E.
    return alnum ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') : c >= 0x20 && c <= 0x7E;
  };
  // A leading or trailing space forces hex, so " X" is saved as "2058"; an empty text is also
  // saved as hex.
  const bool plain = !text.empty() && text.front() != ' ' && text.back() != ' ' && std::all_of(text.begin(), text.end(), fits);
  if (plain) return text;
  return HexText(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

json SectorToJson(const ScenarioSector& s) {
  json j = {{"mode", ModeWordOf(s.mode)}};
  if (s.arraySize) j["arraySize"] = *s.arraySize;
  // An explicit partner is saved as an object and no partner as null; with otherDisk set the field
  // is left out, so loading leaves the default.
  if (s.partner) {
    j["partner"] = {{"model", TextToJson(s.partner->model)}, {"serial", TextToJson(s.partner->serial)}};
  } else if (!s.otherDisk) {
    j["partner"] = nullptr;
  }
  if (s.stamp) j["stamp"] = *s.stamp;
  if (s.rebuildSource) j["rebuildSource"] = true;
  // rebuildState is saved only when some byte is nonzero.
  if (s.rebuildState != decltype(s.rebuildState){}) j["rebuildState"] = s.rebuildState;
  if (s.over2TB) j["over2TB"] = true;
  return j;
}

json AimToJson(const std::string& kind, int port, int times) {
  // Defaults are left out (empty kind, port -1, one time), and port is saved 1-based to match
  // ReadPort.
  json j = json::object();
  if (!kind.empty()) j["kind"] = kind;
  if (port >= 0) j["disk"] = port + 1;
  if (times != 1) j["times"] = times;
  return j;
}

json EnclosureToJson(const ScenarioEnclosure& e) {
  json j = json::object();
  if (e.count != 1) j["count"] = e.count;
  j["transport"] = e.options.is1394 ? "1394" : "usb";
  j["chip"] = e.options.chip;
  if (!e.options.name.empty()) j["name"] = SavedText(e.options.name);
  // The enclosure serial takes the letters-and-digits rule, so any other serial goes out as hex.
  if (!e.options.serial.empty()) j["serial"] = SavedText(e.options.serial, /*alnum=*/true);
  if (!e.plugged) j["plugged"] = false;
  j["bootDelayMs"] = e.bootDelayMs;
  j["rebuildRate"] = e.rebuildRate;
  j["latencyUs"] = e.latencyUs;
  // Every slot is written, null for an empty one, so each disk keeps its port when loaded.
  json disks = json::array();
  for (const auto& slot : e.disks) {
    if (!slot) {
      disks.push_back(nullptr);
      continue;
    }
    json d = {{"sectors", slot->options.sectors}};
    if (!slot->options.model.empty()) d["model"] = SavedText(slot->options.model);
    if (!slot->options.serial.empty()) d["serial"] = SavedText(slot->options.serial);
    if (!slot->options.lba48) d["lba48"] = false;
    if (!slot->present) d["present"] = false;
    if (slot->config) d["config"] = SectorToJson(*slot->config);
    if (slot->configBytes) d["configBytes"] = HexText(slot->configBytes->data(), slot->configBytes->size());
    disks.push_back(d);
  }
  j["disks"] = disks;
  if (!e.faults.empty()) {
    json faults = json::array();
    for (const auto& f : e.faults) faults.push_back(AimToJson(f.kind, f.port, f.times));
    j["faults"] = faults;
  }
  if (!e.hangs.empty()) {
    json hangs = json::array();
    for (const auto& h : e.hangs) {
      json one = AimToJson(h.kind, h.port, h.times);
      one["ms"] = h.ms;
      hangs.push_back(one);
    }
    j["hangs"] = hangs;
  }
  return j;
}

// The array size the host writes for a mode over the members' sizes.
std::uint64_t DefaultArraySize(int mode, const Enclosure& e, int port) {
  // Each present member counts its user sectors less the tail, clamped at zero. With members of
  // 900 and 700 after the tail, raid1 gives 700, raid0 gives 1400 and span gives 1600.
  std::vector<std::uint64_t> sizes;
  for (int p = 0; p < kPorts; ++p) {
    const auto& d = e.disks[static_cast<std::size_t>(p)];
    if (d) sizes.push_back(UserSectors(*d) > kArrayTailSectors ? UserSectors(*d) - kArrayTailSectors : 0);
  }
  // This port's own size serves as the least only when no member was counted.
  const std::uint64_t own = UserSectors(*e.disks[static_cast<std::size_t>(port)]) - kArrayTailSectors;
  const std::uint64_t least = sizes.empty() ? own : *std::min_element(sizes.begin(), sizes.end());
  switch (mode) {
    case kModeRaid1: return least;
    case kModeRaid0: return least * kPorts;
    case kModeSpan:
    case kModeSpanWritten: {
      std::uint64_t sum = 0;
      for (auto s : sizes) sum += s;
      return sum;
    }
    // Other modes, such as not-configured or jbod, write an array size of 0.
    default: return 0;
  }
}

SectorBytes SectorBytesOf(const ScenarioSector& s, const Enclosure& e, int port, const std::string& stamp) {
  std::optional<MemberIdentity> partner = s.partner;
  // 1 - port is the other of the two ports; when that slot is empty, the partner falls back to
  // s.partner.
  if (s.otherDisk) {
    if (const auto& other = e.disks[static_cast<std::size_t>(1 - port)]) partner = MemberIdentity{other->model, other->serial};
  }
  SectorBytes bytes = BuildConfigSector(s.mode, port, s.over2TB, s.arraySize ? *s.arraySize : DefaultArraySize(s.mode, e, port),
                                        partner, s.stamp ? *s.stamp : stamp);
  // The rebuild mark and state bytes are laid over the built sector afterwards, so they appear in
  // it exactly as given.
  if (s.rebuildSource) bytes[sector::kRebuildMark] |= sector::kRebuildMarkBit;
  std::copy(s.rebuildState.begin(), s.rebuildState.end(), bytes.begin() + sector::kRebuildState);
  return bytes;
}

bool IsBlank(const std::string& text) {
  // An empty text also counts as blank.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\0'; });
}

// The sector as a mode with its fields, when building those fields gives its bytes back.
std::optional<ScenarioSector> DescribeAsMode(const ConfigSectorView& view, const Enclosure& e, int port) {
  // Without the signature, or with a mode the table cannot name, the sector cannot be described as
  // a mode.
  if (!view.HasSignature() || ModeWordOf(view.Mode()) == nullptr) return std::nullopt;
  ScenarioSector s;
  s.mode = view.Mode();
  s.arraySize = view.ArraySize();
  s.stamp = view.TimeStamp();
  s.rebuildSource = view.RebuildSource();
  std::copy_n(view.bytes.begin() + sector::kRebuildState, s.rebuildState.size(), s.rebuildState.begin());
  s.over2TB = view.bytes[sector::kOver2TB] != 0;
  const MemberIdentity named{view.PartnerModel(), view.PartnerSerial()};
  const auto& other = e.disks[static_cast<std::size_t>(1 - port)];
  // A partner that matches the disk in the other slot becomes "other", an all-blank one becomes
  // null, and any other partner is kept as named.
  if (other && named.model == other->model && named.serial == other->serial) {
    s.otherDisk = true;
  } else if (IsBlank(named.model) && IsBlank(named.serial)) {
    s.otherDisk = false;
  } else {
    s.otherDisk = false;
    s.partner = named;
  }
  // The description is used only when rebuilding from it gives every byte back; otherwise the
  // caller keeps the raw bytes, so a capture loses nothing.
  if (!s.stamp || !IsStamp(*s.stamp) || SectorBytesOf(s, e, port, *s.stamp) != view.bytes) return std::nullopt;
  return s;
}

}  // namespace

Scenario ScenarioFromJson(const json& document) {
  const JsonFields fields(document, "");
  OnlyKnown(fields, document, {"scenario", "description", "stamp", "enclosures"});
  // The format number is checked before anything else, so a document in another format fails on
  // that alone.
  const std::uint64_t format = fields.Unsigned("scenario", 0, std::numeric_limits<std::uint64_t>::max());
  if (format != kScenarioFormat) {
    fields.Refuse("scenario", "this emulator reads scenario format 1, not " + std::to_string(format));
  }
  Scenario scenario;
  if (fields.Has("description")) scenario.description = fields.String("description");
  if (fields.Has("stamp")) scenario.stamp = ReadStamp(fields, "stamp");
  const json& enclosures = fields.Array("enclosures");
  // The limit applies to the sum of the counts: entries with counts 3 and 4 make 7 enclosures.
  std::size_t total = 0;
  for (std::size_t i = 0; i < enclosures.size(); ++i) {
    scenario.enclosures.push_back(ScenarioEnclosureFromJson(enclosures[i], ItemPath("enclosures", i)));
    total += static_cast<std::size_t>(scenario.enclosures.back().count);
    if (total > kMaxScenarioEnclosures) {
      throw StateFormatError(ItemPath("enclosures", i) + ": a scenario makes at most " +
                             std::to_string(kMaxScenarioEnclosures) + " enclosures");
    }
  }
  return scenario;
}

Scenario ScenarioFromText(const std::string& text) {
  // The size is checked before parsing; shifting by 20 turns the byte limit into MiB for the
  // message.
  if (text.size() > kMaxScenarioBytes) {
    throw StateFormatError("larger than " + std::to_string(kMaxScenarioBytes >> 20) + " MiB");
  }
  json document;
  try {
    // A parse error is rethrown as StateFormatError, the same type every other refusal raises.
    document = json::parse(text);
  } catch (const json::parse_error& e) {
    throw StateFormatError(std::string("not JSON: ") + e.what());
  }
  return ScenarioFromJson(document);
}

json ScenarioToJson(const Scenario& scenario) {
  json j = {{"scenario", kScenarioFormat}};
  if (!scenario.description.empty()) j["description"] = scenario.description;
  if (scenario.stamp) j["stamp"] = *scenario.stamp;
  json enclosures = json::array();
  for (const auto& e : scenario.enclosures) enclosures.push_back(EnclosureToJson(e));
  j["enclosures"] = enclosures;
  return j;
}

Outcome BuildScenario(StateStore& store, const Scenario& scenario, std::vector<DiskEvent>& events) {
  // Firmware and Control share the store; events collects the disk events caused by the build.
  Firmware firmware(store, events);
  Control control(store, firmware);
  // One stamp serves every sector that has none of its own: the scenario's stamp, else the local
  // time now.
  const std::string stamp = scenario.stamp ? *scenario.stamp : LocalStamp(firmware.NowMs());
  std::size_t item = 0;
  for (const ScenarioEnclosure& want : scenario.enclosures) {
    const std::string path = ItemPath("enclosures", item++);
    for (int copy = 0; copy < want.count; ++copy) {
      int number = 0;
      // The first failure stops the build and returns, with the path of the failing entry put
      // before its message.
      if (Outcome o = control.AddEnclosure(want.options, number); !o.Ok()) return {o.code, path + ": " + o.message};
      for (int p = 0; p < kPorts; ++p) {
        const auto& disk = want.disks[static_cast<std::size_t>(p)];
        if (!disk) continue;
        if (Outcome o = control.AddDisk(number, p + 1, disk->options); !o.Ok()) {
          return {o.code, ItemPath(path + ".disks", static_cast<std::size_t>(p)) + ": " + o.message};
        }
      }
      // AddEnclosure returns a 1-based number, and the reference is taken only after the disks
      // have been added.
      Enclosure& e = store.State().enclosures[static_cast<std::size_t>(number - 1)];
      e.bootDelayMs = want.bootDelayMs;
      e.latencyUs = want.latencyUs;
      firmware.SetRebuildRate(e, want.rebuildRate);
      for (int p = 0; p < kPorts; ++p) {
        const auto& disk = want.disks[static_cast<std::size_t>(p)];
        if (!disk || (!disk->config && !disk->configBytes)) continue;
        // configBytes are written exactly as given; a config is built against the enclosure as it
        // stands, with both disks in it.
        const SectorBytes bytes = disk->configBytes ? *disk->configBytes : SectorBytesOf(*disk->config, e, p, stamp);
        const auto lba = firmware.ConfigLba(e, p);
        // A disk with no configuration LBA, or a write that fails, stops the build with code 1.
        if (!lba || !firmware.WriteMember(e, p, *lba, 1, bytes.data())) {
          return {1, ItemPath(path + ".disks", static_cast<std::size_t>(p)) + ": cannot write its configuration sector"};
        }
      }
      // The firmware reads the sectors just written: arrays are exported, marked rebuilds start.
      firmware.PowerOn(e);
      for (int p = 0; p < kPorts; ++p) {
        const auto& disk = want.disks[static_cast<std::size_t>(p)];
        // Disks are pulled only after power-on, so the firmware has read their sectors while they
        // were present.
        if (disk && !disk->present) firmware.Pull(e, p);
      }
      if (!want.plugged) firmware.Unplug(e);
      // Faults and hangs are put in place last, after all of the build's own writes and the
      // power-on.
      e.faults = want.faults;
      e.hangs = want.hangs;
    }
  }
  // The store is told of the change once, after every enclosure has been built.
  store.Changed();
  return {};
}

Scenario CaptureScenario(StateStore& store, const std::string& description) {
  // Firmware is used here only to read sectors; any events it reports are dropped.
  std::vector<DiskEvent> none;
  Firmware firmware(store, none);
  Scenario scenario;
  scenario.description = description;
  for (const Enclosure& e : store.State().enclosures) {
    ScenarioEnclosure s;
    s.options.is1394 = e.is1394;
    s.options.chip = e.chip;
    s.options.name = e.name;
    s.options.serial = e.serial;
    s.plugged = e.plugged;
    s.bootDelayMs = e.bootDelayMs;
    s.rebuildRate = e.rebuildRate;
    s.latencyUs = e.latencyUs;
    s.faults = e.faults;
    s.hangs = e.hangs;
    for (int p = 0; p < kPorts; ++p) {
      const auto& disk = e.disks[static_cast<std::size_t>(p)];
      if (!disk) continue;
      ScenarioDisk d;
      d.options.sectors = disk->sectors;
      d.options.model = disk->model;
      d.options.serial = disk->serial;
      d.options.lba48 = disk->lba48;
      // Texts the control tool would refuse were put there as raw bytes: they load back so.
      d.options.rawModel = d.options.rawSerial = true;
      d.present = disk->present;
      if (const auto view = firmware.ReadDiskConfig(*disk)) {
        d.config = DescribeAsMode(*view, e, p);
        // A sector that cannot be described is kept as raw bytes, unless it is all zero, in which
        // case the disk is saved with neither field.
        if (!d.config && view->bytes != SectorBytes{}) d.configBytes = view->bytes;
      }
      s.disks[static_cast<std::size_t>(p)] = d;
    }
    // The enclosure's name and serial are flagged raw as well, for the same reason as the disk
    // texts.
    s.options.rawName = s.options.rawSerial = true;
    scenario.enclosures.push_back(std::move(s));
  }
  return scenario;
}

const ShippedScenario* FindShippedScenario(const std::string& name) {
  // The shipped scenarios are searched by exact name; nullptr when none matches.
  for (const auto& s : ShippedScenarios()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace duomark::emu
