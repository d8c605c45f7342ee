#include "emulator/ControlTool.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "emulator/Control.h"
#include "emulator/DemoSet.h"
#include "emulator/EventChannel.h"
#include "platform/InstallLayout.h"

namespace duomark::emu {

namespace {

constexpr int kExitBadInput = 2;
constexpr int kExitFailure = 1;

void Broadcast(const StateStore& store, const std::vector<DiskEvent>& events) {
  for (const auto& event : events) BroadcastDiskEvent(store.Dir(), event);
}

int Init(StateStore& store, bool demo, std::ostream& err) {
  std::vector<DiskEvent> events;
  {
    std::string error;
    if (!store.LockForReset(error)) {
      err << "duomark-emu: " << error << "\n";
      return kExitFailure;
    }
    for (const auto& e : store.State().enclosures) {
      if (e.Online()) events.push_back({DiskEvent::Kind::Removal, e.identifier, -1});
    }
    store.Clear();
    if (demo) BuildDemoSet(store, events);
    store.Unlock();
  }
  Broadcast(store, events);
  return 0;
}

}  // namespace

int RunControlTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Drives the emulated enclosures of Tarnwick Duomark 2.", "duomark-emu"};
  std::string dir;
  app.add_option("--dir", dir, "State folder (default: DUOMARK_EMU_DIR, else the user's state folder)");
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("duomark-emu ") + duomark::platform::ProgramVersion(),
                       "Print the version and exit");

  bool demo = false;
  auto* init = app.add_subcommand("init", "Start afresh: no enclosures, or the demo set");
  init->add_flag("--demo", demo, "Create the demo set");

  EnclosureOptions enclosure;
  std::string transport = "usb";
  auto* addEnclosure = app.add_subcommand("add-enclosure", "Add an enclosure and print its number");
  addEnclosure->add_option("--transport", transport, "usb or 1394")->check(CLI::IsMember({"usb", "1394"}));
  addEnclosure->add_option("--chip", enclosure.chip, "Four-character chip code (k652, k656, k751 are listed)");
  addEnclosure->add_option("--name", enclosure.name, "Model name the bridge reports");
  addEnclosure->add_option("--serial", enclosure.serial, "Serial in the identifier (letters and digits)");

  int enc = 0;
  int disk = 0;
  DiskOptions diskOptions;
  bool noLba48 = false;
  auto* addDisk = app.add_subcommand("add-disk", "Put a new disk into a slot");
  addDisk->add_option("ENC", enc)->required();
  addDisk->add_option("DISK", disk)->required();
  addDisk->add_option("--sectors", diskOptions.sectors, "Size in 512-byte sectors")->required();
  addDisk->add_option("--model", diskOptions.model);
  addDisk->add_option("--serial", diskOptions.serial);
  addDisk->add_flag("--no-lba48", noLba48, "A disk without 48-bit addressing");

  auto* pull = app.add_subcommand("pull", "Pull a disk out");
  pull->add_option("ENC", enc)->required();
  pull->add_option("DISK", disk)->required();
  auto* insert = app.add_subcommand("insert", "Put a pulled disk back");
  insert->add_option("ENC", enc)->required();
  insert->add_option("DISK", disk)->required();
  auto* unplug = app.add_subcommand("unplug", "Unplug an enclosure");
  unplug->add_option("ENC", enc)->required();
  auto* plug = app.add_subcommand("plug", "Plug an enclosure back in");
  plug->add_option("ENC", enc)->required();

  std::string kind;
  int times = 1;
  auto* fail = app.add_subcommand("fail", "Make the next commands of a kind fail");
  fail->add_option("ENC", enc)->required();
  fail->add_option("KIND", kind, "Command kind or call name")->required();
  auto* failDisk = fail->add_option("--disk", disk, "Only commands for this disk (1 or 2)");
  fail->add_option("--times", times, "How many times (default 1)");

  std::int64_t bootDelay = 0;
  std::uint64_t rebuildRate = 0;
  std::int64_t latency = 0;
  auto* set = app.add_subcommand("set", "Change an enclosure's timing");
  set->add_option("ENC", enc)->required();
  auto* bootDelayOption = set->add_option("--boot-delay", bootDelay, "Warm boot delay in ms");
  auto* rateOption = set->add_option("--rebuild-rate", rebuildRate, "Rebuild speed in sectors per second");
  auto* latencyOption = set->add_option("--latency-us", latency, "Least time every command takes, in microseconds");

  bool json = false;
  auto* show = app.add_subcommand("show", "Show enclosures, disks, decoded sectors and rebuilds");
  show->add_flag("--json", json, "As JSON");

  auto* image = app.add_subcommand("image", "Print the path of a disk's image file");
  image->add_option("ENC", enc)->required();
  image->add_option("DISK", disk)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "duomark-emu: " << e.what() << "\n";
    return kExitBadInput;
  }

  StateStore store(dir.empty() ? EmulatorStateDir() : dir);
  if (store.Dir().empty()) {
    err << "duomark-emu: no state folder; set DUOMARK_EMU_DIR or pass --dir\n";
    return kExitBadInput;
  }
  if (app.got_subcommand(init)) return Init(store, demo, err);

  std::vector<DiskEvent> events;
  Outcome outcome;
  {
    StoreSession session(store, StateStore::WhenMissing::CreateDemo);
    if (!session.Ok()) {
      err << "duomark-emu: " << session.Error() << "\n";
      return kExitFailure;
    }
    Firmware firmware(store, events);
    firmware.SettleAll();
    Control control(store, firmware);
    if (app.got_subcommand(addEnclosure)) {
      enclosure.is1394 = transport == "1394";
      int number = 0;
      outcome = control.AddEnclosure(enclosure, number);
      if (outcome.Ok()) out << number << "\n";
    } else if (app.got_subcommand(addDisk)) {
      diskOptions.lba48 = !noLba48;
      outcome = control.AddDisk(enc, disk, diskOptions);
    } else if (app.got_subcommand(pull)) {
      outcome = control.Pull(enc, disk);
    } else if (app.got_subcommand(insert)) {
      outcome = control.Insert(enc, disk);
    } else if (app.got_subcommand(unplug)) {
      outcome = control.Unplug(enc);
    } else if (app.got_subcommand(plug)) {
      outcome = control.Plug(enc);
    } else if (app.got_subcommand(fail)) {
      outcome = control.Fail(enc, kind, failDisk->count() > 0 ? std::optional<int>(disk) : std::nullopt, times);
    } else if (app.got_subcommand(set)) {
      SetOptions options;
      if (bootDelayOption->count() > 0) options.bootDelayMs = bootDelay;
      if (rateOption->count() > 0) options.rebuildRate = rebuildRate;
      if (latencyOption->count() > 0) options.latencyUs = latency;
      outcome = control.Set(enc, options);
    } else if (app.got_subcommand(show)) {
      if (json) {
        out << control.Show().dump(2) << "\n";
      } else {
        out << control.ShowText();
      }
    } else if (app.got_subcommand(image)) {
      std::string path;
      outcome = control.ImagePath(enc, disk, path);
      if (outcome.Ok()) out << path << "\n";
    }
  }
  Broadcast(store, events);
  if (!outcome.Ok()) err << "duomark-emu: " << outcome.message << "\n";
  return outcome.code;
}

}  // namespace duomark::emu
