/*
 * Carries out the emulator's user commands. It checks options, finds enclosures and disks by their
 * 1-based numbers, edits the state held by `store_`, and marks that state changed. Physical events
 * (plugging, inserting, pulling, rebuild rate) go to `firmware_`. `Show` collects all state,
 * together with what the firmware reads from each disk's configuration sector, into one JSON
 * document. `ShowText` renders its text from that same JSON, so the two views cannot drift apart.
 * A user error returns `Bad` with code 2, while a failed image creation returns code 1 with the
 * store's message.
 */
#include "emulator/Control.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "emulator/AtaIdentity.h"
#include "emulator/Platform.h"

namespace duomark::emu {

namespace {

// Made-up ids of no real company: the USB vendor id, and the 1394 vendor and model texts.
constexpr const char* kUsbVendorId = "d3e7";
constexpr const char* kFirewireVendor = "Quellbrook";
constexpr const char* kFirewireModel = "DM2_1394";
constexpr const char* kDefaultEnclosureName = "Dual Bay RAID Enclosure";
constexpr const char* kDefaultDiskMaker = "CORVANE CV";

// Length limits for the checks below. A raw text may use up to this many bytes.
constexpr std::size_t kMaxEnclosureSerial = 20;  // the host keeps 21 characters
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxDiskModel = 40;
constexpr std::size_t kMaxDiskSerial = 20;

Outcome Bad(std::string message) { return {2, std::move(message)}; }

// ASCII letters and digits only. An empty text passes, so callers check length or emptiness first.
bool IsAlnum(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Printable ASCII, no blank at either end: what survives an ATA string unchanged.
bool IsAtaText(const std::string& text) {
  return !text.empty() && text.front() != ' ' && text.back() != ' ' &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Raw texts may hold any byte except zero, blanks and non-ASCII included.
bool IsRawText(const std::string& text, std::size_t most) {
  return !text.empty() && text.size() <= most && text.find('\0') == std::string::npos;
}

std::string RawTextRule(const char* what, std::size_t most) {
  return std::string(what) + " must be 1 to " + std::to_string(most) + " bytes, none of them zero";
}

// The chip code is only checked for form, so any chip not listed here gets the generic product id.
std::string ProductId(const std::string& chip) {
  if (chip == "k652") return "2b52";
  if (chip == "k656") return "2b56";
  if (chip == "k751") return "2b71";
  return "2b00";
}

// The identifier is what `AddEnclosure` checks for duplicates. For example, a USB enclosure with
// chip k656 and serial EMU00000003 becomes `usb\vid_d3e7&pid_2b56\EMU00000003`.
std::string MakeIdentifier(const EnclosureOptions& o) {
  if (o.is1394) return std::string("1394\\") + kFirewireVendor + "&" + kFirewireModel + "\\" + o.serial;
  return std::string("usb\\vid_") + kUsbVendorId + "&pid_" + ProductId(o.chip) + "\\" + o.serial;
}

// -1 means a fault or hang aimed at no particular disk. Port 0 is shown as "disk 1".
std::string PortText(int port) { return port < 0 ? std::string("any disk") : "disk " + std::to_string(port + 1); }

nlohmann::json DiskJson(Firmware& firmware, StateStore& store, const EmulatedDisk& disk, int port) {
  nlohmann::json j = {{"disk", port + 1},          {"port", port},         {"present", disk.present},
                      {"sectors", disk.sectors},   {"model", disk.model},  {"serial", disk.serial},
                      {"lba48", disk.lba48},       {"image", store.ImagePath(disk)},
                      {"userSectors", UserSectors(disk)}};
  auto sector = firmware.ReadDiskConfig(disk);
  // The configuration sector sits 15 sectors from the end of the user area. For example, 1000 user
  // sectors place it at LBA 985.
  j["configLba"] = UserSectors(disk) - 1 - sector::kOffsetFromMaxLba;
  j["sector"] = sector ? DescribeSector(*sector) : nlohmann::json{{"valid", false}};
  return j;
}

// `Idle`, and any value outside the listed phases, falls through to "idle".
const char* PhaseText(RebuildState::Phase phase) {
  switch (phase) {
    case RebuildState::Phase::Running: return "running";
    case RebuildState::Phase::Done: return "done";
    case RebuildState::Phase::Failed: return "failed";
    case RebuildState::Phase::Idle: break;
  }
  return "idle";
}

}  // namespace

// `LocalStamp` formats YYYYMMDDhhmmss, the 14 characters `BuildConfigSector` copies into its
// 16-byte field. The buffer has room for longer output, but only the first 14 characters are
// returned.
std::string LocalStamp(std::int64_t ms) {
  std::tm t = platform::LocalTime(ms);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(text, 14);
}

// `EnclosureOptionsProblem` returns an empty string when the options are acceptable. An empty name
// or serial is not checked, because `AddEnclosure` fills in a default for each. A raw name or
// serial only needs to be short enough and free of zero bytes. Otherwise the name must survive ATA
// padding and the serial must be letters and digits.
std::string EnclosureOptionsProblem(const EnclosureOptions& o) {
  if (o.chip.size() != 4 || !IsAlnum(o.chip)) return "the chip code must be four letters or digits: " + o.chip;
  if (!o.name.empty()) {
    if (o.rawName && !IsRawText(o.name, kMaxName)) return RawTextRule("the name", kMaxName);
    if (!o.rawName && (o.name.size() > kMaxName || !IsAtaText(o.name))) {
      return "the name must be 1 to 64 printable ASCII characters without blanks at either end";
    }
  }
  if (!o.serial.empty()) {
    if (o.rawSerial && !IsRawText(o.serial, kMaxEnclosureSerial)) return RawTextRule("the serial", kMaxEnclosureSerial);
    if (!o.rawSerial && (o.serial.size() > kMaxEnclosureSerial || !IsAlnum(o.serial))) {
      return "the serial must be 1 to 20 letters or digits: " + o.serial;
    }
  }
  return {};
}

// `DiskOptionsProblem` uses the same scheme as `EnclosureOptionsProblem`. Empty fields are skipped
// because `AddDisk` generates them, and raw texts bypass the printable-ASCII rule.
std::string DiskOptionsProblem(const DiskOptions& o) {
  if (!o.model.empty()) {
    if (o.rawModel && !IsRawText(o.model, kMaxDiskModel)) return RawTextRule("the model", kMaxDiskModel);
    if (!o.rawModel && (o.model.size() > kMaxDiskModel || !IsAtaText(o.model))) {
      return "the model must be 1 to 40 printable ASCII characters without blanks at either end";
    }
  }
  if (!o.serial.empty()) {
    if (o.rawSerial && !IsRawText(o.serial, kMaxDiskSerial)) return RawTextRule("the disk serial", kMaxDiskSerial);
    if (!o.rawSerial && (o.serial.size() > kMaxDiskSerial || !IsAtaText(o.serial))) {
      return "the disk serial must be 1 to 20 printable ASCII characters without blanks at either end";
    }
  }
  return {};
}

// `FindEnclosure` takes numbers that start at 1, matching the `number` that `Show` reports. `e`
// points into the enclosure vector, so it must not be kept across a `push_back` to that vector.
Outcome Control::FindEnclosure(int number, Enclosure*& e) {
  auto& list = store_.State().enclosures;
  if (number < 1 || static_cast<std::size_t>(number) > list.size()) {
    return Bad("no enclosure " + std::to_string(number) + " (there are " + std::to_string(list.size()) + ")");
  }
  e = &list[static_cast<std::size_t>(number - 1)];
  return {};
}

Outcome Control::FindDisk(int enclosure, int disk, Enclosure*& e, std::size_t& port) {
  if (Outcome o = FindEnclosure(enclosure, e); !o.Ok()) return o;
  if (disk != 1 && disk != 2) return Bad("disk must be 1 or 2, not " + std::to_string(disk));
  // Disk 1 or 2 maps to port 0 or 1.
  port = static_cast<std::size_t>(disk - 1);
  return {};
}

Outcome Control::AddEnclosure(const EnclosureOptions& options, int& number) {
  // Works on a copy so that defaults can be filled in without touching the caller's options.
  EnclosureOptions o = options;
  if (std::string why = EnclosureOptionsProblem(o); !why.empty()) return Bad(why);
  if (o.name.empty()) o.name = kDefaultEnclosureName;
  auto& state = store_.State();
  if (o.serial.empty()) {
    char serial[32];
    if (o.is1394) {
      // The 1394 serial is "00D3E7" followed by the id in 10 hex digits. For example, id 26 gives
      // 00D3E700000000001A.
      std::snprintf(serial, sizeof serial, "00D3E7%010llX", static_cast<unsigned long long>(state.nextEnclosureId));
    } else {
      std::snprintf(serial, sizeof serial, "EMU%08llu", static_cast<unsigned long long>(state.nextEnclosureId));
    }
    o.serial = serial;
  }
  Enclosure e;
  e.is1394 = o.is1394;
  e.chip = o.chip;
  e.name = o.name;
  e.serial = o.serial;
  e.identifier = MakeIdentifier(o);
  // The duplicate check comes before `nextEnclosureId` is advanced, so a rejected add does not use
  // up an id.
  if (state.Find(e.identifier) != nullptr) return Bad("an enclosure with serial " + o.serial + " exists already");
  ++state.nextEnclosureId;
  state.enclosures.push_back(std::move(e));
  // The new enclosure is last in the list, so its 1-based number is the list size.
  number = static_cast<int>(state.enclosures.size());
  store_.Changed();
  // The state is marked changed before the firmware plugs the new enclosure in.
  firmware_.Plug(state.enclosures.back());
  return {};
}

Outcome Control::AddDisk(int enclosure, int disk, const DiskOptions& options) {
  Enclosure* e = nullptr;
  std::size_t port = 0;
  if (Outcome o = FindDisk(enclosure, disk, e, port); !o.Ok()) return o;
  // Only a disk that is in the slot blocks the add. A pulled disk left in the slot is replaced
  // further down.
  if (e->DiskPresent(static_cast<int>(port))) {
    return Bad("enclosure " + std::to_string(enclosure) + " already holds disk " + std::to_string(disk) +
               "; pull it first");
  }
  if (std::string why = DiskOptionsProblem(options); !why.empty()) return Bad(why);
  EmulatedDisk d;
  d.sectors = options.sectors;
  d.lba48 = options.lba48;
  const std::uint64_t limit = d.lba48 ? kMaxLba48Sectors : kMaxLba28Sectors;
  if (d.sectors < kMinDiskSectors || d.sectors > limit) {
    return Bad("--sectors must lie between " + std::to_string(kMinDiskSectors) + " and " + std::to_string(limit) +
               (d.lba48 ? "" : " for a disk without 48-bit addressing"));
  }
  if (options.model.empty()) {
    // Example: 1,953,525,168 sectors are 1,000,204,886,016 bytes, which gives "CORVANE CV1000A".
    // Below 1 GB the size is given in MB instead, so 1,000,000 sectors give "CORVANE CV512M".
    const std::uint64_t gigabytes = d.sectors * 512 / 1'000'000'000;
    d.model = kDefaultDiskMaker + (gigabytes > 0 ? std::to_string(gigabytes) + "A"
                                                 : std::to_string(d.sectors * 512 / 1'000'000) + "M");
  } else {
    d.model = options.model;
  }
  auto& state = store_.State();
  if (options.serial.empty()) {
    char serial[32];
    // `nextDiskId` is only read here. The serial is "CV" followed by the id in 10 decimal digits.
    std::snprintf(serial, sizeof serial, "CV%010llu", static_cast<unsigned long long>(state.nextDiskId));
    d.serial = serial;
  } else {
    d.serial = options.serial;
  }
  std::string error;
  // The new image is created before the old one is removed. If creation fails, the pulled disk and
  // its image are left as they were.
  if (!store_.CreateImage(d, error)) return {1, error};
  // A pulled disk left in the slot makes way for the new one.
  if (auto& old = e->disks[port]) store_.RemoveImage(*old);
  // The disk is stored as not present so that `firmware_.Insert` performs the insertion. That is
  // the same state `Insert` requires below.
  d.present = false;
  e->disks[port] = d;
  store_.Changed();
  firmware_.Insert(*e, static_cast<int>(port));
  return {};
}

Outcome Control::Pull(int enclosure, int disk) {
  Enclosure* e = nullptr;
  std::size_t port = 0;
  if (Outcome o = FindDisk(enclosure, disk, e, port); !o.Ok()) return o;
  if (!e->DiskPresent(static_cast<int>(port))) {
    return Bad("enclosure " + std::to_string(enclosure) + " has no disk " + std::to_string(disk) + " to pull");
  }
  firmware_.Pull(*e, static_cast<int>(port));
  return {};
}

Outcome Control::Insert(int enclosure, int disk) {
  Enclosure* e = nullptr;
  std::size_t port = 0;
  if (Outcome o = FindDisk(enclosure, disk, e, port); !o.Ok()) return o;
  // A slot with no record at all cannot be inserted into. Only a disk that was pulled earlier can
  // be.
  if (!e->disks[port]) {
    return Bad("enclosure " + std::to_string(enclosure) + " has no pulled disk " + std::to_string(disk) +
               "; use add-disk for a new one");
  }
  if (e->disks[port]->present) {
    return Bad("disk " + std::to_string(disk) + " of enclosure " + std::to_string(enclosure) + " is in already");
  }
  firmware_.Insert(*e, static_cast<int>(port));
  return {};
}

Outcome Control::Unplug(int enclosure) {
  Enclosure* e = nullptr;
  if (Outcome o = FindEnclosure(enclosure, e); !o.Ok()) return o;
  if (!e->plugged) return Bad("enclosure " + std::to_string(enclosure) + " is unplugged already");
  firmware_.Unplug(*e);
  return {};
}

Outcome Control::Plug(int enclosure) {
  Enclosure* e = nullptr;
  if (Outcome o = FindEnclosure(enclosure, e); !o.Ok()) return o;
  if (e->plugged) return Bad("enclosure " + std::to_string(enclosure) + " is plugged in already");
  firmware_.Plug(*e);
  return {};
}

Outcome Control::Fail(int enclosure, const std::string& kind, std::optional<int> disk, int times) {
  Enclosure* e = nullptr;
  if (Outcome o = FindEnclosure(enclosure, e); !o.Ok()) return o;
  if (Outcome o = CheckAim(kind, disk, times); !o.Ok()) return o;
  // The user's 1-based disk number is stored as a port. No disk becomes -1, which aims the fault
  // at any disk.
  e->faults.push_back(Fault{kind, disk ? *disk - 1 : -1, times});
  store_.Changed();
  return {};
}

Outcome Control::Hang(int enclosure, const std::string& kind, std::optional<int> disk, int times, std::int64_t ms) {
  Enclosure* e = nullptr;
  if (Outcome o = FindEnclosure(enclosure, e); !o.Ok()) return o;
  // Hangs alone accept an empty kind, which `ShowText` reports as "every command".
  if (Outcome o = CheckAim(kind, disk, times, /*anyKind=*/true); !o.Ok()) return o;
  if (ms < 1 || ms > kMaxHangMs) return Bad("--ms must lie between 1 and " + std::to_string(kMaxHangMs));
  e->hangs.push_back(emu::Hang{kind, disk ? *disk - 1 : -1, times, ms});
  store_.Changed();
  return {};
}

Outcome Control::CheckAim(const std::string& kind, std::optional<int> disk, int times, bool anyKind) {
  const auto& kinds = FaultKinds();
  // An empty kind is accepted only when `anyKind` is set. The error lists every known kind,
  // separated by commas.
  if (!(anyKind && kind.empty()) && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    std::string list;
    for (const auto& k : kinds) list += (list.empty() ? "" : ", ") + k;
    return Bad("unknown kind " + kind + "; known kinds: " + list);
  }
  if (disk && *disk != 1 && *disk != 2) return Bad("--disk must be 1 or 2");
  if (times < 1) return Bad("--times must be at least 1");
  return {};
}

Outcome Control::Set(int enclosure, const SetOptions& options) {
  Enclosure* e = nullptr;
  if (Outcome o = FindEnclosure(enclosure, e); !o.Ok()) return o;
  // Every option is validated before any of them is applied, so one bad value leaves the enclosure
  // unchanged.
  if (options.bootDelayMs && (*options.bootDelayMs < 0 || *options.bootDelayMs > kMaxBootDelayMs)) {
    return Bad("--boot-delay must lie between 0 and " + std::to_string(kMaxBootDelayMs) + " ms");
  }
  if (options.rebuildRate && *options.rebuildRate > kMaxRebuildRate) {
    return Bad("--rebuild-rate must lie between 0 and " + std::to_string(kMaxRebuildRate) + " sectors per second");
  }
  if (options.latencyUs && (*options.latencyUs < 0 || *options.latencyUs > kMaxLatencyUs)) {
    return Bad("--latency-us must lie between 0 and " + std::to_string(kMaxLatencyUs));
  }
  if (!options.bootDelayMs && !options.rebuildRate && !options.latencyUs) {
    return Bad("set needs --boot-delay, --rebuild-rate or --latency-us");
  }
  if (options.bootDelayMs) e->bootDelayMs = *options.bootDelayMs;
  if (options.latencyUs) e->latencyUs = *options.latencyUs;
  // The rebuild rate goes through the firmware rather than being assigned directly, unlike the two
  // fields above.
  if (options.rebuildRate) firmware_.SetRebuildRate(*e, *options.rebuildRate);
  store_.Changed();
  return {};
}

Outcome Control::ImagePath(int enclosure, int disk, std::string& path) {
  Enclosure* e = nullptr;
  std::size_t port = 0;
  if (Outcome o = FindDisk(enclosure, disk, e, port); !o.Ok()) return o;
  // This also works for a pulled disk, because only the record in the slot is needed.
  if (!e->disks[port]) {
    return Bad("enclosure " + std::to_string(enclosure) + " has no disk " + std::to_string(disk));
  }
  path = store_.ImagePath(*e->disks[port]);
  return {};
}

nlohmann::json Control::Show() {
  nlohmann::json list = nlohmann::json::array();
  int number = 0;
  for (auto& e : store_.State().enclosures) {
    // Enclosures are counted in list order, so `number` matches the index `FindEnclosure` accepts.
    ++number;
    nlohmann::json disks = nlohmann::json::array();
    for (int p = 0; p < kPorts; ++p) {
      const auto& d = e.disks[static_cast<std::size_t>(p)];
      // Empty slots are left out, and each listed disk carries its own `disk` number.
      if (d) disks.push_back(DiskJson(firmware_, store_, *d, p));
    }
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& f : e.faults) {
      faults.push_back({{"kind", f.kind},
                        {"disk", f.port < 0 ? nlohmann::json(nullptr) : nlohmann::json(f.port + 1)},
                        {"times", f.times}});
    }
    nlohmann::json hangs = nlohmann::json::array();
    for (const auto& h : e.hangs) {
      hangs.push_back({{"kind", h.kind.empty() ? nlohmann::json(nullptr) : nlohmann::json(h.kind)},
                       {"disk", h.port < 0 ? nlohmann::json(nullptr) : nlohmann::json(h.port + 1)},
                       {"times", h.times},
                       {"ms", h.ms}});
    }
    const RebuildProgress progress = firmware_.Progress(e);
    nlohmann::json rebuild = {{"phase", PhaseText(e.rebuild.phase)},
                              {"maxLba", progress.maxLba},
                              {"currentLba", progress.currentLba}};
    // Source, target and sector counts are added only outside `Idle`. `ShowText` reads them only
    // in that case.
    if (e.rebuild.phase != RebuildState::Phase::Idle) {
      rebuild["sourceDisk"] = e.rebuild.source + 1;
      rebuild["targetDisk"] = e.rebuild.target + 1;
      rebuild["sectors"] = e.rebuild.sectors;
      rebuild["copiedSectors"] = e.rebuild.copied;
    }
    // The remaining boot time is clamped at 0 once the boot deadline has passed, and is 0 when no
    // deadline is set.
    list.push_back({{"number", number},
                    {"identifier", e.identifier},
                    {"transport", e.is1394 ? "1394" : "usb"},
                    {"chip", e.chip},
                    {"name", e.name},
                    {"serial", e.serial},
                    {"plugged", e.plugged},
                    {"booting", e.Booting()},
                    {"bootRemainingMs", e.bootUntilMs ? std::max<std::int64_t>(0, *e.bootUntilMs - firmware_.NowMs())
                                                      : 0},
                    {"bootDelayMs", e.bootDelayMs},
                    {"rebuildRate", e.rebuildRate},
                    {"latencyUs", e.latencyUs},
                    {"volumeSectors", e.volumeSectors ? nlohmann::json(*e.volumeSectors) : nlohmann::json(nullptr)},
                    {"rebuild", rebuild},
                    {"faults", faults},
                    {"hangs", hangs},
                    {"disks", disks}});
  }
  return {{"dir", store_.Dir()}, {"enclosures", list}};
}

std::string Control::ShowText() {
  const nlohmann::json all = Show();
  std::ostringstream out;
  out << "Emulator folder " << all["dir"].get<std::string>() << "\n";
  if (all["enclosures"].empty()) out << "No enclosures.\n";
  for (const auto& e : all["enclosures"]) {
    // Host-chosen texts go through `PrintableAscii` before they are printed. The sector's texts
    // were already filtered by `DescribeSector`.
    out << "Enclosure " << e["number"] << ": " << PrintableAscii(e["identifier"].get<std::string>()) << "\n";
    // Status precedence: "unplugged" beats "booting", which beats "online".
    out << "  " << (e["transport"] == "1394" ? "IEEE 1394" : "USB") << ", chip " << e["chip"].get<std::string>()
        << ", name \"" << PrintableAscii(e["name"].get<std::string>()) << "\", "
        << (!e["plugged"].get<bool>() ? "unplugged"
            : e["booting"].get<bool>() ? "booting (" + std::to_string(e["bootRemainingMs"].get<std::int64_t>()) +
                                             " ms left)"
                                       : "online")
        << "\n";
    out << "  volume: "
        << (e["volumeSectors"].is_null() ? std::string("none") : e["volumeSectors"].dump() + " sectors") << "\n";
    out << "  boot delay " << e["bootDelayMs"] << " ms, rebuild rate " << e["rebuildRate"] << " sectors/s, latency "
        << e["latencyUs"] << " us\n";
    for (const auto& d : e["disks"]) {
      out << "  Disk " << d["disk"] << ": " << (d["present"].get<bool>() ? "present" : "pulled") << ", "
          << d["sectors"] << " sectors, model \"" << PrintableAscii(d["model"].get<std::string>())
          << "\", serial \"" << PrintableAscii(d["serial"].get<std::string>()) << "\"" << (d["lba48"].get<bool>() ? "" : ", no 48-bit") << "\n";
      const auto& s = d["sector"];
      if (!s["valid"].get<bool>()) {
        out << "    configuration sector: none\n";
      } else {
        out << "    configuration sector: " << s["modeName"].get<std::string>() << ", array " << s["arraySize"]
            << " sectors, partner \"" << s["partnerSerial"].get<std::string>() << "\", stamp \""
            << s["timeStamp"].get<std::string>() << "\", over 2TB " << s["over2TB"]
            << (s["rebuildSource"].get<bool>() ? ", rebuild source" : "") << ", rebuild state "
            << s["rebuildState"].get<std::string>() << "\n";
      }
    }
    const auto& r = e["rebuild"];
    if (r["phase"] != "idle") {
      out << "  rebuild " << r["phase"].get<std::string>() << ": disk " << r["sourceDisk"] << " to disk "
          << r["targetDisk"] << ", " << r["copiedSectors"] << " of " << r["sectors"] << " sectors\n";
    }
    for (const auto& f : e["faults"]) {
      // The 1-based disk in the JSON goes back to a port for `PortText`. Null becomes -1, shown as
      // "any disk".
      out << "  fault: " << f["kind"].get<std::string>() << " on "
          << PortText(f["disk"].is_null() ? -1 : f["disk"].get<int>() - 1) << ", " << f["times"] << " more time(s)\n";
    }
    for (const auto& h : e["hangs"]) {
      out << "  hang: " << (h["kind"].is_null() ? std::string("every command") : h["kind"].get<std::string>())
          << " on " << PortText(h["disk"].is_null() ? -1 : h["disk"].get<int>() - 1) << ", " << h["ms"]
          << " ms, " << h["times"] << " more time(s)\n";
    }
  }
  return out.str();
}

}  // namespace duomark::emu
