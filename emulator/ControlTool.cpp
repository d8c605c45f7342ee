/*
 * Runs the emulator's control tool. CLI11 reads exactly one subcommand, and the hexadecimal
 * raw-byte options are turned into byte texts before anything else happens. Listing scenarios
 * needs no state folder. Init resets the folder under its own lock and builds the demo set or a
 * scenario in it. Every other subcommand runs inside one store session, through Firmware and
 * Control, and its output is held back until the session has closed. Disk events gathered on the
 * way are broadcast only after the folder is released, and the exit code is 0 when done, 2 for bad
 * input and 1 for a folder failure.
 */
#include "emulator/ControlTool.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "emulator/Control.h"
#include "emulator/DemoSet.h"
#include "emulator/EventChannel.h"
#include "emulator/JsonFields.h"
#include "emulator/PrivateFolder.h"
#include "emulator/Scenario.h"
#include "platform/InstallLayout.h"
#include "platform/NumberOption.h"

namespace duomark::emu {

namespace {

// These match Outcome::code: 2 when the input is refused, 1 when the folder cannot be read or
// written.
constexpr int kExitBadInput = 2;
constexpr int kExitFailure = 1;

using duomark::platform::NumberIn;

// Every number is checked as text: CLI11 alone reads "" as 0.
const CLI::Validator kEnclosureNumber = NumberIn(1, std::numeric_limits<int>::max(), true);
// A disk number names a slot from 1 to kPorts; Control turns disk 1 into port 0 and disk 2 into
// port 1.
const CLI::Validator kDiskNumber = NumberIn(1, kPorts, true);
// Counts for fail and hang: at least one command, up to the largest int.
const CLI::Validator kTimes = NumberIn(1, std::numeric_limits<int>::max(), true);

// "1b5b324a" to its bytes; nullopt unless it is pairs of hexadecimal digits.
std::optional<std::string> BytesFromHex(const std::string& hex) {
  // Empty and odd-length input are refused before parsing, so each pass of the loop sees exactly
  // two characters.
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    // from_chars reads at most the two characters given. With "7g" it stops after the 7, so end
    // falls short of the pair and the whole text is refused. Each good pair gives one byte, so
    // "4a" gives the single byte 0x4A.
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// Takes a --*-hex option into `text` as raw bytes; false after telling why not.
bool TakeHex(const CLI::Option* option, const std::string& hex, std::string& text, bool& raw, std::ostream& err) {
  // An option that was not given leaves the plain text and its raw flag untouched. Each hex option
  // excludes its plain twin, so at most one of them fills `text`.
  if (option->count() == 0) return true;
  const auto bytes = BytesFromHex(hex);
  if (!bytes) {
    err << "duomark-emu: " << option->get_name() << " takes pairs of hexadecimal digits, not " << hex << "\n";
    return false;
  }
  text = *bytes;
  // Marked raw, so later checks look only at its length and at zero bytes.
  raw = true;
  return true;
}

void Broadcast(const StateStore& store, const std::vector<DiskEvent>& events) {
  // Each event is sent through the state folder's path; callers run this after the store is
  // unlocked.
  for (const auto& event : events) BroadcastDiskEvent(store.Dir(), event);
}

// The scenario `what` names: a shipped one by its name, else a file. False after telling why not.
bool LoadScenario(const std::string& what, Scenario& scenario, std::ostream& err) {
  std::string text;
  std::string source = what;
  // A shipped name wins over a file of the same name.
  if (const ShippedScenario* shipped = FindShippedScenario(what)) {
    text = shipped->text;
    source = "the scenario " + what;
  } else {
    std::error_code ec;
    // The error_code overload keeps a path that cannot be examined from throwing; such a path
    // counts as no file.
    if (!std::filesystem::is_regular_file(std::filesystem::path(what), ec)) {
      err << "duomark-emu: there is no scenario " << what
          << ": neither a shipped one (duomark-emu scenarios lists them) nor a file\n";
      return false;
    }
    std::ifstream in(what, std::ios::binary);
    // One byte more than the largest scenario read tells a larger file apart.
    text.resize(kMaxScenarioBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reading a file shorter than the buffer sets failbit together with eofbit, and that is
    // expected. failbit without eofbit, or badbit, is a real read error.
    if (in.bad() || (!in && !in.eof())) {
      err << "duomark-emu: cannot read " << what << "\n";
      return false;
    }
    // Trims the buffer to what was read: a 100-byte file becomes a 100-byte text, and a larger
    // file keeps one byte over the limit.
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  try {
    // Init loads the scenario before it locks the folder, so the "nothing was changed" in the
    // message holds.
    scenario = ScenarioFromText(text);
  } catch (const StateFormatError& e) {
    err << "duomark-emu: " << source << " is not a scenario: " << e.what() << "; nothing was changed\n";
    return false;
  }
  return true;
}

// Replaces the whole world. Returns 2 when the scenario cannot be loaded, 1 when the folder cannot
// be locked or written, and the build's own code when building fails.
int Init(StateStore& store, bool demo, const std::string& scenarioName, std::ostream& err) {
  // Read and checked before the folder is touched: a bad scenario loses nothing.
  Scenario scenario;
  if (!scenarioName.empty() && !LoadScenario(scenarioName, scenario, err)) return kExitBadInput;
  std::vector<DiskEvent> events;
  {
    std::string error;
    // The lock is held until Unlock, so the clearing and the building below happen under one lock.
    if (!store.LockForReset(error)) {
      err << "duomark-emu: " << error << "\n";
      return kExitFailure;
    }
    // Removal events are taken for every online enclosure before Clear, while their identifiers
    // are still in the store.
    for (const auto& e : store.State().enclosures) {
      if (e.Online()) events.push_back({DiskEvent::Kind::Removal, e.identifier, -1});
    }
    store.Clear();
    // Any event after this count was added by the build.
    const std::size_t removals = events.size();
    Outcome built;
    // The command line keeps --demo and --scenario apart. With neither, `built` stays a default
    // Outcome with code 0 and the folder is left empty.
    if (demo) built = BuildDemoSet(store, events);
    if (!scenarioName.empty()) built = BuildScenario(store, scenario, events);
    if (!built.Ok()) {
      // Nothing half made is kept: the folder starts empty.
      store.Clear();
      store.Unlock();
      err << "duomark-emu: " << built.message << "\n";
      // The built enclosures were cleared again, so only the removals are announced.
      events.resize(removals);
      Broadcast(store, events);
      return built.code;
    }
    // If unlocking fails, this returns before any event is broadcast.
    if (!store.Unlock(&error)) {
      err << "duomark-emu: " << error << "\n";
      return kExitFailure;
    }
  }
  Broadcast(store, events);
  // Only a note: the exit code stays 0.
  if (!scenarioName.empty() && store.State().enclosures.size() > kListedEnclosures) {
    err << "duomark-emu: note: the programs list at most " << kListedEnclosures << " of the "
        << store.State().enclosures.size() << " enclosures\n";
  }
  return 0;
}

// Writes `text` to the file the user named: whole or not at all (a new file beside it,
// moved over it), and never through a link that stands there.
bool WriteUserFile(const std::string& path, const std::string& text, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  // symlink_status looks at the name itself, not at what a link points to. A missing file gives a
  // not-found status and is written as a new file.
  const fs::file_status status = fs::symlink_status(target, ec);
  if (fs::is_symlink(status)) {
    error = path + " is a symbolic link; name the file itself";
    return false;
  }
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    error = path + " exists and is not a file";
    return false;
  }
  const std::string leaf = target.filename().string();
  // A path ending in a separator has an empty file name; for example, "out/" gives an empty leaf
  // and is refused.
  if (leaf.empty() || leaf == "." || leaf == "..") {
    error = path + " names no file";
    return false;
  }
  // A bare file name is written into the current folder.
  const FolderHandle folder = FolderHandle::OpenAny(target.has_parent_path() ? target.parent_path().string() : ".");
  if (!folder.IsOpen()) {
    error = "cannot open the folder of " + path;
    return false;
  }
  // The hidden temporary name lives in the same folder as the target, so the rename below stays
  // inside one folder; the random stamp keeps it apart from other temporary files.
  const std::string temp = "." + leaf + ".tmp-" + std::to_string(platform::RandomStamp());
  if (!folder.WriteNewFile(temp, text, error)) return false;
  // If the rename fails, the temporary file is removed so that no stray copy is left beside the
  // target.
  if (!folder.Rename(temp, leaf, error)) {
    folder.Remove(temp);
    return false;
  }
  return true;
}

}  // namespace

// The options of every subcommand are bound to locals up front. Because only one subcommand is
// parsed, several of them share `enc` and `disk`, and the got_subcommand chain below decides which
// values matter.
int RunControlTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Drives the emulated enclosures of Tarnwick Duomark 2.", "duomark-emu"};
  std::string dir;
  app.add_option("--dir", dir, "State folder (default: DUOMARK_EMU_DIR, else the user's state folder)");
  // Exactly one subcommand is required; none or two make parse throw a ParseError, which exits
  // with 2.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("duomark-emu ") + duomark::platform::ProgramVersion(),
                       "Print the version and exit");

  bool demo = false;
  std::string scenarioName;
  auto* init = app.add_subcommand("init", "Start afresh: no enclosures, the demo set or a scenario");
  auto* demoFlag = init->add_flag("--demo", demo, "Create the demo set (the scenario demo)");
  // CLI11 refuses --demo and --scenario together, so Init never gets both.
  init->add_option("--scenario", scenarioName, "A shipped scenario's name, or a scenario file")->excludes(demoFlag);

  auto* scenarios = app.add_subcommand("scenarios", "List the shipped scenarios, one line each");

  std::string saveFile;
  std::string description;
  auto* save = app.add_subcommand("save", "Write the emulated world as a scenario file");
  save->add_option("FILE", saveFile, "The file to write (replaced whole)")->required();
  save->add_option("--description", description, "One line telling what the world shows");

  EnclosureOptions enclosure;
  std::string transport = "usb";
  auto* addEnclosure = app.add_subcommand("add-enclosure", "Add an enclosure and print its number");
  // IsMember lets only these two values through, so the later test for "1394" decides the
  // transport.
  addEnclosure->add_option("--transport", transport, "usb or 1394")->check(CLI::IsMember({"usb", "1394"}));
  addEnclosure->add_option("--chip", enclosure.chip, "Four-character chip code (k652, k656, k751 are listed)");
  auto* nameOption = addEnclosure->add_option("--name", enclosure.name, "Model name the bridge reports");
  auto* serialOption =
      addEnclosure->add_option("--serial", enclosure.serial, "Serial in the identifier (letters and digits)");
  // Raw bytes as a hostile or broken device might report them.
  std::string nameHex;
  std::string serialHex;
  auto* nameHexOption = addEnclosure->add_option("--name-hex", nameHex, "Model name as raw bytes, in hexadecimal");
  auto* serialHexOption = addEnclosure->add_option("--serial-hex", serialHex, "Serial as raw bytes, in hexadecimal")
                              ->excludes(serialOption);
  // This is set after both options exist, so a name comes from only one of the two sources.
  nameHexOption->excludes(nameOption);

  int enc = 0;
  int disk = 0;
  DiskOptions diskOptions;
  bool noLba48 = false;
  auto* addDisk = app.add_subcommand("add-disk", "Put a new disk into a slot");
  addDisk->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  addDisk->add_option("DISK", disk)->required()->check(kDiskNumber);
  addDisk->add_option("--sectors", diskOptions.sectors, "Size in 512-byte sectors")
      ->required()
      ->check(NumberIn(static_cast<double>(kMinDiskSectors), static_cast<double>(kMaxLba48Sectors), true));
  auto* modelOption = addDisk->add_option("--model", diskOptions.model);
  auto* diskSerialOption = addDisk->add_option("--serial", diskOptions.serial);
  std::string modelHex;
  std::string diskSerialHex;
  auto* modelHexOption =
      addDisk->add_option("--model-hex", modelHex, "Model as raw bytes, in hexadecimal")->excludes(modelOption);
  auto* diskSerialHexOption = addDisk->add_option("--serial-hex", diskSerialHex, "Serial as raw bytes, in hexadecimal")
                                  ->excludes(diskSerialOption);
  addDisk->add_flag("--no-lba48", noLba48, "A disk without 48-bit addressing");

  auto* pull = app.add_subcommand("pull", "Pull a disk out");
  pull->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  pull->add_option("DISK", disk)->required()->check(kDiskNumber);
  auto* insert = app.add_subcommand("insert", "Put a pulled disk back");
  insert->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  insert->add_option("DISK", disk)->required()->check(kDiskNumber);
  auto* unplug = app.add_subcommand("unplug", "Unplug an enclosure");
  unplug->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  auto* plug = app.add_subcommand("plug", "Plug an enclosure back in");
  plug->add_option("ENC", enc)->required()->check(kEnclosureNumber);

  std::string kind;
  // Stays 1 when --times is absent.
  int times = 1;
  auto* fail = app.add_subcommand("fail", "Make the next commands of a kind fail");
  fail->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  fail->add_option("KIND", kind, "Command kind or call name")->required();
  // This shares `disk` with the other subcommands, so whether it was given is read from the
  // option's count, not from the value.
  auto* failDisk = fail->add_option("--disk", disk, "Only commands for this disk (1 or 2)")->check(kDiskNumber);
  fail->add_option("--times", times, "How many times (default 1)")->check(kTimes);

  std::string hangKind;
  int hangTimes = 1;
  std::int64_t hangMs = 0;
  auto* hang = app.add_subcommand("hang", "Hold the next commands of a kind, or of the enclosure, before they answer");
  hang->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  // Optional: an empty kind reaches Control and holds every kind of command.
  hang->add_option("KIND", hangKind, "Command kind or call name (default: every command)");
  hang->add_option("--ms", hangMs, "How long each command is held, in ms")
      ->required()
      ->check(NumberIn(1, kMaxHangMs, true));
  auto* hangDisk = hang->add_option("--disk", disk, "Only commands for this disk (1 or 2)")->check(kDiskNumber);
  hang->add_option("--times", hangTimes, "How many commands (default 1)")->check(kTimes);

  std::int64_t bootDelay = 0;
  std::uint64_t rebuildRate = 0;
  std::int64_t latency = 0;
  auto* set = app.add_subcommand("set", "Change an enclosure's timing");
  set->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  auto* bootDelayOption =
      set->add_option("--boot-delay", bootDelay, "Warm boot delay in ms")->check(NumberIn(0, kMaxBootDelayMs, true));
  auto* rateOption = set->add_option("--rebuild-rate", rebuildRate, "Rebuild speed in sectors per second")
                         ->check(NumberIn(0, static_cast<double>(kMaxRebuildRate), true));
  auto* latencyOption = set->add_option("--latency-us", latency, "Least time every command takes, in microseconds")
                            ->check(NumberIn(0, kMaxLatencyUs, true));

  bool json = false;
  auto* show = app.add_subcommand("show", "Show enclosures, disks, decoded sectors and rebuilds");
  show->add_flag("--json", json, "As JSON");

  auto* image = app.add_subcommand("image", "Print the path of a disk's image file");
  image->add_option("ENC", enc)->required()->check(kEnclosureNumber);
  image->add_option("DISK", disk)->required()->check(kDiskNumber);

  try {
    // Help and version requests arrive as exceptions from parse and are answered on `out` with 0.
    // Any other ParseError, including a failed check, exits with 2.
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

  // The hex texts are decoded before any folder is opened, so bad hex exits with 2 and changes
  // nothing. Options of subcommands that were not chosen have count 0 and pass.
  if (!TakeHex(nameHexOption, nameHex, enclosure.name, enclosure.rawName, err) ||
      !TakeHex(serialHexOption, serialHex, enclosure.serial, enclosure.rawSerial, err) ||
      !TakeHex(modelHexOption, modelHex, diskOptions.model, diskOptions.rawModel, err) ||
      !TakeHex(diskSerialHexOption, diskSerialHex, diskOptions.serial, diskOptions.rawSerial, err)) {
    return kExitBadInput;
  }

  // Listing scenarios needs no state folder, so it runs before one is looked up.
  if (app.got_subcommand(scenarios)) {
    std::size_t width = 0;
    // The widest name plus two spaces sets the column: with names of 4 and 9 characters, every
    // name is padded to 11.
    for (const auto& shipped : ShippedScenarios()) width = std::max(width, shipped.name.size());
    for (const auto& shipped : ShippedScenarios()) {
      std::string line;
      try {
        line = ScenarioFromText(shipped.text).description;
      } catch (const StateFormatError& e) {
        // A shipped scenario that does not parse is still listed, with the reason, and the list
        // goes on.
        line = std::string("(damaged: ") + e.what() + ")";
      }
      out << std::left << std::setw(static_cast<int>(width + 2)) << shipped.name << line << "\n";
    }
    return 0;
  }

  // An empty --dir falls back to the default folder; when the default is empty too, the check
  // below refuses it.
  StateStore store(dir.empty() ? EmulatorStateDir() : dir);
  if (store.Dir().empty()) {
    err << "duomark-emu: no state folder; set DUOMARK_EMU_DIR or pass --dir\n";
    return kExitBadInput;
  }
  // init locks the folder itself with LockForReset, so it returns before any session is opened.
  if (app.got_subcommand(init)) return Init(store, demo, scenarioName, err);

  std::vector<DiskEvent> events;
  Outcome outcome;
  // Printed only once the change is saved: a number for an enclosure that was lost
  // would send a script on with nothing there.
  std::ostringstream printed;
  {
    // Close is checked below, before anything in `printed` is written out.
    StoreSession session(store, StateStore::WhenMissing::CreateDemo);
    if (!session.Ok()) {
      err << "duomark-emu: " << session.Error() << "\n";
      return kExitFailure;
    }
    // Firmware appends disk events to `events`; they are broadcast only after the session's scope
    // ends.
    Firmware firmware(store, events);
    firmware.SettleAll();
    Control control(store, firmware);
    if (app.got_subcommand(addEnclosure)) {
      enclosure.is1394 = transport == "1394";
      int number = 0;
      outcome = control.AddEnclosure(enclosure, number);
      if (outcome.Ok()) printed << number << "\n";
      // The enclosure is added anyway. The note goes to err at once, while the number waits in
      // `printed`.
      if (outcome.Ok() && static_cast<std::size_t>(number) > kListedEnclosures) {
        err << "duomark-emu: note: the programs list at most " << kListedEnclosures << " enclosures; enclosure "
            << number << " shows only while one before it is unplugged\n";
      }
    } else if (app.got_subcommand(addDisk)) {
      // The flag is the negative form, so its value is flipped here.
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
      // An absent --disk passes nullopt rather than whatever value `disk` holds.
      outcome = control.Fail(enc, kind, failDisk->count() > 0 ? std::optional<int>(disk) : std::nullopt, times);
    } else if (app.got_subcommand(hang)) {
      outcome = control.Hang(enc, hangKind, hangDisk->count() > 0 ? std::optional<int>(disk) : std::nullopt,
                             hangTimes, hangMs);
    } else if (app.got_subcommand(set)) {
      // Only options that were given are set, so the values left out stay as they are stored.
      SetOptions options;
      if (bootDelayOption->count() > 0) options.bootDelayMs = bootDelay;
      if (rateOption->count() > 0) options.rebuildRate = rebuildRate;
      if (latencyOption->count() > 0) options.latencyUs = latency;
      outcome = control.Set(enc, options);
    } else if (app.got_subcommand(show)) {
      if (json) {
        // The replace handler turns bytes that are not UTF-8, such as raw device texts, into
        // U+FFFD instead of throwing; with ensure_ascii false, all other text is written as it is.
        printed << control.Show().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      } else {
        printed << control.ShowText();
      }
    } else if (app.got_subcommand(save)) {
      // The world is captured while the session still holds the folder.
      const Scenario world = CaptureScenario(store, description);
      std::string error;
      if (WriteUserFile(saveFile, ScenarioToJson(world).dump(1) + "\n", error)) {
        printed << "wrote " << world.enclosures.size() << " enclosure(s) as a scenario to " << saveFile << "\n";
      } else {
        // A failed write gives exit 1 and prints nothing; the session is still closed below.
        outcome = {kExitFailure, "nothing was saved: " + error};
      }
    } else if (app.got_subcommand(image)) {
      std::string path;
      outcome = control.ImagePath(enc, disk, path);
      if (outcome.Ok()) printed << path << "\n";
    }
    // A failed close overrides only a successful outcome; a command that already failed reports
    // its own message below. Returning here also throws away `printed`, so nothing is shown for a
    // change that was not saved.
    if (!session.Close() && outcome.Ok()) {
      err << "duomark-emu: " << session.Error() << "\n";
      return kExitFailure;
    }
  }
  // Output comes first, then the events, then any error. Events are broadcast whether the command
  // succeeded or not.
  out << printed.str();
  Broadcast(store, events);
  if (!outcome.Ok()) err << "duomark-emu: " << outcome.message << "\n";
  return outcome.code;
}

}  // namespace duomark::emu
